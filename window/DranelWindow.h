#pragma once

#include "Dranel.h"
#include "HolderPictures.h"
#include "NormalState.h"
#include "PictureArea.h"
#include "QtPlatform.h"

#include <QTimer>
#include <QWidget>

// The viewer window on Qt: a fixed 800 x 600 client area covered by the
// picture area Picture1, the timer Timer1 and the holders' pictures. It turns
// Qt's events into calls of the handlers of its Dranel.
class DranelWindow : public QWidget {
public:
    explicit DranelWindow(const HolderPictures& pictures);

    const Dranel& members() const { return dranel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pictureAreaInput(QEvent* event);

    PictureArea Picture1;
    QTimer Timer1;
    QtPlatform platform_;
    Dranel dranel_;
    NormalState normalState_;
    bool shown_ = false;
    bool primaryPressed_ = false;
};
