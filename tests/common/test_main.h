#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QStringList>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace telmora::test {

// Points XDG_DATA_HOME, XDG_CONFIG_HOME (and HOME, so nothing can fall back to the real one) at a
// fresh temporary folder for the life of the test program, and keeps the GUI headless.
class IsolatedEnvironment {
public:
    IsolatedEnvironment() {
        if (!dir_.isValid())
            std::abort();
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
        qputenv("HOME", dir_.filePath("home").toLocal8Bit());
        // Tests speak to 127.0.0.1 only: a proxy of the machine's must not stand between.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY", "TELMORA_CA_FILE"})
            qunsetenv(name);
        QDir(dir_.path()).mkpath("data");
        QDir(dir_.path()).mkpath("home");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Runs TEST, or its share of the test functions when TELMORA_TEST_TOTAL_SHARDS is set: every
// TOTAL-th function in the order declared, from TELMORA_TEST_SHARD_INDEX (0-based). A long test
// that mostly waits runs as several programs at once this way (telmora_add_test's SHARDS).
inline int RunTests(QObject& test, int argc, char** argv) {
    const int total = qEnvironmentVariableIntValue("TELMORA_TEST_TOTAL_SHARDS");
    if (total < 2)
        return QTest::qExec(&test, argc, argv);
    const int index = qEnvironmentVariableIntValue("TELMORA_TEST_SHARD_INDEX");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QMetaObject* meta = test.metaObject();
    int function = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        const bool fixture = name == "initTestCase" || name == "cleanupTestCase" ||
                             name == "init" || name == "cleanup" || name.endsWith("_data");
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || fixture)
            continue;
        if (function++ % total == index)
            arguments << QString::fromLatin1(name);
    }
    return QTest::qExec(&test, arguments);
}

} // namespace telmora::test

// A test with a window: a QApplication in an isolated environment.
#define TELMORA_TEST_MAIN_GUI(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        telmora::test::IsolatedEnvironment environment;                                            \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return telmora::test::RunTests(test, argc, argv);                                          \
    }

// A test of logic or helper programs: a QCoreApplication in an isolated environment.
#define TELMORA_TEST_MAIN_CORE(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        telmora::test::IsolatedEnvironment environment;                                            \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return telmora::test::RunTests(test, argc, argv);                                          \
    }
