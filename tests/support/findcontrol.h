#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The control of that object name below root; a test without it cannot go on.
template <typename T>
T* Find(QObject* root, const QString& name) {
    T* w = root->findChild<T*>(name);
    if (w == nullptr) qFatal("no control %s", qPrintable(name));
    return w;
}

template <typename T>
T* Find(QObject* root, const char* name) {
    return Find<T>(root, QString::fromLatin1(name));
}

}  // namespace testsupport
