#include "DranelWindow.h"
#include "Failure.h"
#include "Pictures.h"
#include "StartUp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The frames decode while the toolkit starts.
    PictureLoading loading;
    // No display, or one the viewer cannot draw on, ends it with one line.
    StartUp startUp;
    QApplication application(argc, argv);
    const std::string unusable = startUp.finish(application.primaryScreen());
    if (!unusable.empty())
        reportFailure(unusable.c_str());

    const LoadedPictures pictures = loading.finish();
    if (!pictures)
        reportFailure(pictures.error.c_str());

    DranelWindow window(pictures.images);
    window.show();
    return application.exec();
}
