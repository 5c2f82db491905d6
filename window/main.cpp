#include "DranelWindow.h"
#include "Pictures.h"
#include "StartUp.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    // The frames decode while the toolkit starts.
    PictureLoading loading;
    // No display, or one the viewer cannot draw on, ends it with one line.
    StartUp startUp(argc, argv);
    QApplication application(argc, argv);
    const std::string unusable = startUp.finish(application.primaryScreen());
    if (!unusable.empty()) {
        std::cerr << "joint-viewer: error: " << unusable << '\n';
        return 1;
    }

    const LoadedPictures pictures = loading.finish();
    if (!pictures) {
        std::cerr << "joint-viewer: error: " << pictures.error << '\n';
        return 1;
    }

    DranelWindow window(pictures.images);
    window.show();
    return application.exec();
}
