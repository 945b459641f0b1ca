#include <QApplication>

#include "app/form1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    app::TForm1 form;
    form.show();
    return QApplication::exec();
}
