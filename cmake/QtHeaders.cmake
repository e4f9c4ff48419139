# Qt's headers are most of what a file of ours costs to compile. They are parsed once per build
# folder, in two sets: Qt Core's, for the code without a window, and Qt Widgets' on top, for the
# window and whatever links it; every target of ours reuses the set it compiles against. A file
# compiles the same with or without them: each still includes what it uses.
set(telmora_core_headers
    <QByteArray> <QByteArrayList> <QByteArrayView> <QCoreApplication> <QDate> <QDateTime>
    <QDeadlineTimer> <QDir> <QDirIterator> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QIODevice>
    <QList> <QObject> <QProcess> <QScopeGuard> <QSet> <QSettings> <QStandardPaths> <QString>
    <QStringDecoder> <QStringEncoder> <QStringList> <QStringView> <QTemporaryDir> <QThread>
    <QTimeZone> <QTimer> <QUrl>
    <algorithm> <functional> <memory> <optional> <vector>)
set(telmora_widgets_headers
    <QAction> <QApplication> <QCheckBox> <QDialog> <QDialogButtonBox> <QGroupBox> <QHBoxLayout>
    <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QMouseEvent> <QPainter>
    <QPlainTextEdit> <QProgressBar> <QPushButton> <QScrollBar> <QSpinBox> <QTabWidget>
    <QTableView> <QTextBlock> <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>)

# Sets RESULT to "widgets" where TARGET compiles against Qt Widgets, "core" where against Qt Core
# alone, and to nothing otherwise: through the libraries it links, and theirs in turn (a library
# linked privately by one of ours gives no headers, and is not followed).
function(telmora_qt_headers_of target result)
    set(found "")
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen)
    while(pending)
        list(POP_FRONT pending library)
        if(library IN_LIST seen OR library MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET ${library})
            continue()
        endif()
        list(APPEND seen ${library})
        if(library STREQUAL "Qt6::Widgets")
            set(found widgets)
            break()
        elseif(library STREQUAL "Qt6::Core")
            set(found core)
        endif()
        get_target_property(more ${library} INTERFACE_LINK_LIBRARIES)
        if(more)
            list(APPEND pending ${more})
        endif()
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Gives every target under FOLDER the headers it compiles against. The fuzz targets, instrumented
# for the fuzzer, can't share them and parse their own.
function(telmora_reuse_qt_headers folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$" OR options MATCHES "-fsanitize=fuzzer"
           OR target MATCHES "^telmora_qt_(core|widgets)_headers$")
            continue()
        endif()
        telmora_qt_headers_of(${target} headers)
        if(headers)
            target_precompile_headers(${target} REUSE_FROM telmora_qt_${headers}_headers)
        endif()
    endforeach()
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder ${folders})
        telmora_reuse_qt_headers(${subfolder})
    endforeach()
endfunction()

# Precompiles both sets, each in a target of its own that defines no more than the Qt module
# it is of (a set serves only files compiled with each definition it was made with), and gives
# them to every target of the project. Not where the compiler runs under ccache: it can't keep
# what is compiled with precompiled headers, and its hits save more on a build done again.
function(telmora_share_qt_headers)
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/generated/qt_headers.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The Qt headers precompiled, and nothing else.\n")
    foreach(module Core Widgets)
        string(TOLOWER ${module} set)
        set(target telmora_qt_${set}_headers)
        add_library(${target} OBJECT ${source})
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
        target_link_libraries(${target} PRIVATE Qt6::${module})
        target_precompile_headers(${target} PRIVATE ${telmora_core_headers})
    endforeach()
    target_precompile_headers(telmora_qt_widgets_headers PRIVATE ${telmora_widgets_headers})
    telmora_reuse_qt_headers(${PROJECT_SOURCE_DIR})
endfunction()
