#include "DranelWindow.h"
#include "Pictures.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    // The frames decode while the toolkit starts.
    PictureLoading loading;
    QApplication application(argc, argv);

    const LoadedPictures pictures = loading.finish();
    if (!pictures) {
        std::cerr << "joint-viewer: error: " << pictures.error << '\n';
        return 1;
    }

    DranelWindow window(pictures.images);
    window.show();
    return application.exec();
}
