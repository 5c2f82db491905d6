#include "DranelWindow.h"
#include "Pictures.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    const LoadedPictures pictures = loadEmbeddedPictures();
    if (!pictures) {
        std::cerr << "joint-viewer: error: " << pictures.error << '\n';
        return 1;
    }

    DranelWindow window(pictures.images);
    window.show();
    return application.exec();
}
