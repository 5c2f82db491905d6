#include "DranelWindow.h"
#include "Failure.h"
#include "FileHandles.h"
#include "Pictures.h"
#include "StartUp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Too few file handles would leave the toolkit hanging or aborting.
    if (const std::string shortfall = fileHandleShortfall(); !shortfall.empty())
        reportFailure(shortfall.c_str());
    // The frames decode while the toolkit starts.
    PictureLoading loading;
    // No display, or one the viewer cannot draw on, ends it with one line.
    StartUp startUp;
    QApplication application(argc, argv);
    // Checked before the toolkit's held messages go out: a failure is one line.
    const LoadedPictures pictures = loading.finish();
    if (!pictures)
        reportFailure(pictures.error.c_str());
    const std::string unusable = startUp.finish(application.primaryScreen());
    if (!unusable.empty())
        reportFailure(unusable.c_str());

    DranelWindow window(pictures.images);
    window.show();
    return application.exec();
}
