// Accessibility descriptions of the custom-painted controls.
#include "DesignAccessibility.hpp"
#include "DesignSystem/TesmarMenuPicker.hpp"
#include "DesignSystem/TesmarSegmentedPicker.hpp"
#include "DesignSystem/TesmarToggle.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

namespace sayvelo {

namespace {

// A switch reads as a check box whose value is spoken as "on" or "off".
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(TesmarToggle *toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox)
    {
    }

    QAccessible::State state() const override
    {
        // The base class's flags, such as focus and disabled, are kept; only the two check flags
        // are added on top.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = toggle()->isOn();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return toggle()->isOn() ? QStringLiteral("on") : QStringLiteral("off");
        // The name comes straight from the widget, without the base class's search for one, so a
        // toggle with no accessible name reports an empty string.
        if (t == QAccessible::Name)
            return toggle()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString &name) override
    {
        // click() takes the same route as a user's click, so the value inverts through the
        // button's own handling and a disabled toggle stays unchanged. Other action names are
        // ignored.
        if (name == toggleAction() || name == pressAction())
            toggle()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but a TesmarToggle and widget()
    // returns that same object.
    TesmarToggle *toggle() const { return static_cast<TesmarToggle *>(widget()); }
};

// The drop-down reads as a combo box whose value is the chosen option's label.
class MenuPickerAccessible : public QAccessibleWidget {
public:
    explicit MenuPickerAccessible(TesmarMenuPicker *picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The label is read on each query, so it follows the selection without any update from the
        // picker.
        if (t == QAccessible::Value)
            return picker()->currentLabel();
        if (t == QAccessible::Name)
            return picker()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    // Both names lead to the same click in doAction(), so a client may use either one to open the
    // menu.
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction())
            picker()->click();
    }

private:
    TesmarMenuPicker *picker() const { return static_cast<TesmarMenuPicker *>(widget()); }
};

// The segmented control reads as a tab list whose value is the chosen segment's label.
class SegmentedPickerAccessible : public QAccessibleWidget {
public:
    explicit SegmentedPickerAccessible(TesmarSegmentedPicker *picker)
        : QAccessibleWidget(picker, QAccessible::PageTabList)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The first option whose tag equals the selection wins: with tags A, B, B and selection B,
        // the second option's label is spoken.
        if (t == QAccessible::Value) {
            for (const PickerOption &option : picker()->options())
                if (option.tag == picker()->selection())
                    return option.label;
            return {};
        }
        if (t == QAccessible::Name)
            return picker()->accessibleName();
        return QAccessibleWidget::text(t);
    }

private:
    TesmarSegmentedPicker *picker() const { return static_cast<TesmarSegmentedPicker *>(widget()); }
};

// Qt calls this with a class name and takes over the returned interface; null lets it go on to
// other factories or its own default. The names are compared exactly and include the namespace, so
// renaming a control means changing its string here too, or it silently loses its description.
QAccessibleInterface *designAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("sayvelo::TesmarToggle"))
        return new ToggleAccessible(static_cast<TesmarToggle *>(object));
    if (className == QLatin1String("sayvelo::TesmarMenuPicker"))
        return new MenuPickerAccessible(static_cast<TesmarMenuPicker *>(object));
    if (className == QLatin1String("sayvelo::TesmarSegmentedPicker"))
        return new SegmentedPickerAccessible(static_cast<TesmarSegmentedPicker *>(object));
    return nullptr;
}

} // namespace

void installDesignAccessibility()
{
    // The static's initialiser runs on the first call alone, so repeated calls don't register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(designAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace sayvelo
