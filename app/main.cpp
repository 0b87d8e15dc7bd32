// Tranchette: cuts one large JSON document into segment files, from one window.
#include "app/light_grey_theme.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Lets the desktop match the window with its menu entry (tranchette.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tranchette"));
    tranchette::app::apply_light_grey_theme();
    tranchette::app::MainWindow window;
    window.show();
    // Returns when the window is closed; the window's destructor then waits for a job that is
    // finishing its current file.
    return QApplication::exec();
}
