#include "form/skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDynamicPropertyChangeEvent>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

namespace {

bool skinActive = false;

// Qt names the parts it builds inside a control "qt_...", and leaves scroll bars unnamed; the
// program names every control it creates.
bool IsInnerPart(const QWidget* widget) {
    const QString name = widget->objectName();
    return name.isEmpty() || name.startsWith(QLatin1String("qt_"));
}

bool IsGroupButton(const QWidget* widget) {
    return (qobject_cast<const QRadioButton*>(widget) || qobject_cast<const QCheckBox*>(widget)) &&
           qobject_cast<const QGroupBox*>(widget->parentWidget());
}

// Returns whether the mark changed.
bool Mark(QWidget* widget) {
    const QVariant skinned = !ExemptFromSkin(widget);
    if (widget->property("skinned") == skinned)
        return false;
    widget->setProperty("skinned", skinned);
    return true;
}

// A Tag set after the widget was first polished: the widget and its parts follow it at once.
void Remark(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (Mark(widget) && widget->testAttribute(Qt::WA_WState_Polished)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
            widget->update();
        }
    }
}

// Marks each widget just before the style polishes it, so the style sheet's rules see the mark;
// the skin watches every window of the application this way, also those created later.
class SkinWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish)
            Mark(widget);
        else if (event->type() == QEvent::DynamicPropertyChange &&
                 static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "Tag")
            Remark(widget);
        return false;
    }
};

} // namespace

bool ExemptFromSkin(const QWidget* widget) {
    if (widget->property("Tag").toInt() == kSkinDisableTag)
        return true;
    const QWidget* parent = widget->parentWidget();
    if (!parent || widget->isWindow() || !ExemptFromSkin(parent))
        return false;
    return IsInnerPart(widget) || IsGroupButton(widget);
}

bool ApplySkin(const QString& path) {
    Q_INIT_RESOURCE(telmora);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString styleSheet = QString::fromUtf8(file.readAll());
    if (styleSheet.isEmpty())
        return false;
    if (!skinActive)
        qApp->installEventFilter(new SkinWatcher(qApp));
    for (QWidget* widget : QApplication::allWidgets())
        Mark(widget);
    qApp->setStyleSheet(styleSheet);
    skinActive = true;
    return true;
}

bool SkinActive() {
    return skinActive;
}
