// The update dialogs as message boxes: the button picked reaches the engine, dismissing does not.
#include "WindowTestSupport.hpp"

#include <Updater/QtUpdateAlertPresenter.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace sayvelo {
namespace {

// Presents alerts through QtUpdateAlertPresenter and works the message boxes as a user would, by
// clicking a button or closing the window. A choice comes back as the button's index in
// UpdateAlert::buttons, while dismiss closes boxes by kind and makes no choice. Several boxes can
// be open at once, and the tests process events after each closing before they look at what is
// left.
const UpdateAlert kOffer{UpdateAlert::Kind::UpdateAvailable,
                         "Version 2.1 available",
                         "Sayvelo 2.1 is available; you have 2.0. Download it now? Its signature "
                         "is checked before it is offered to you.",
                         {"Download", "Later"}};

TEST(QtUpdateAlertPresenter, PickedButtonReachesTheChoiceOnce)
{
    // Qt needs an application object before the first widget is created.
    test::qtTestApplication();
    QtUpdateAlertPresenter presenter;
    struct Case {
        const char *button;
        std::size_t expected;
    };
    for (const Case c : {Case{"updateAlertButton0", 0}, Case{"updateAlertButton1", 1}}) {
        // A list, not a single value, so a callback made twice for one click would be noticed.
        std::vector<std::size_t> picked;
        presenter.present(kOffer, [&](std::size_t index) { picked.push_back(index); });
        auto boxes = presenter.openBoxesForTesting();
        ASSERT_EQ(boxes.size(), 1u);
        QMessageBox &box = *boxes.front();
        // Plain text keeps anything that looks like markup in an alert from being rendered.
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.informativeText().toStdString(), kOffer.message);
        if (c.expected == 0) {
            test::saveScreenshot(box, "update-available");
        }
        // The number at the end of the object name is the index the callback should receive.
        auto *button = box.findChild<QAbstractButton *>(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), kOffer.buttons[c.expected]);
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(picked, std::vector<std::size_t>{c.expected});
        EXPECT_TRUE(presenter.openBoxesForTesting().empty());
    }
}

TEST(QtUpdateAlertPresenter, DismissClosesOnlyThatKindWithoutAChoice)
{
    test::qtTestApplication();
    QtUpdateAlertPresenter presenter;
    bool checkingChosen = false;
    std::optional<std::size_t> offerChoice;
    // Two boxes of different kinds are opened so that dismissing one can be seen to spare the
    // other.
    presenter.present({UpdateAlert::Kind::Checking, "Checking for updates…", "", {"Cancel"}},
                      [&](std::size_t) { checkingChosen = true; });
    presenter.present(kOffer, [&](std::size_t index) { offerChoice = index; });
    ASSERT_EQ(presenter.openBoxesForTesting().size(), 2u);

    presenter.dismiss(UpdateAlert::Kind::Checking);
    QApplication::processEvents();
    const auto open = presenter.openBoxesForTesting();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front()->text().toStdString(), kOffer.title);
    EXPECT_FALSE(checkingChosen);

    // Closing the window is the last button.
    open.front()->reject();
    QApplication::processEvents();
    // The offer has two buttons, so the last is index 1, "Later": closing the window declines the
    // update.
    EXPECT_EQ(offerChoice, 1u);
}

} // namespace
} // namespace sayvelo
