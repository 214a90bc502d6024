// The main window's root view.
#include "Main/MainShell.hpp"

#include "App/WindowPlacement.hpp"
#include "Main/MainDetail.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/WindowConfigurator.hpp"

#include <App/AppEnvironment.hpp>
#include <Shell/SidebarText.hpp>
#include <Shell/SyncStatusFeed.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/Transition.hpp>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sayvelo {

namespace {
// cardRect() takes this margin off each side, which leaves the shell room to paint the card's
// shadow.
constexpr int kInset = 6;
// The shadow and the card frame share this radius, so their corners line up.
constexpr double kCardRadius = 14;
constexpr EaseInOut kCollapseMotion{0.25};

// Paints the card's rounded corners (in the paper colour around them) and its hairline border
// over the card's content, so every screen inside is clipped to the rounded shape.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget *parent) : QWidget(parent)
    {
        // The frame lies on top of the card; without this it would swallow the clicks meant for
        // the sidebar and the detail pane.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath outside;
        outside.addRect(area);
        // Taking the rounded shape away from the full rectangle leaves just the four corner
        // pieces, so the fill does not touch the content between them.
        outside = outside.subtracted(continuousRoundedRect(area, kCardRadius));
        painter.fillPath(outside, SayveloColor::paper.color());
        painter.setPen(QPen(SayveloColor::sidebarBorder.withOpacity(0.4).color(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen is centred on its path. Moved in by half a pixel, the stroke covers 0 to 1
        // at the left edge instead of being cut in half by the widget's bounds.
        painter.drawPath(continuousRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius));
    }
};

// Stands in for the settings window's root until it is registered: a Back control and the
// title on the paper background.
QWidget *defaultTakeover(const SettingsTakeoverContext &context, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settingsTakeoverPlaceholder"));
    // A plain child widget does not paint its palette's Window colour unless it fills its own
    // background.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, SayveloColor::paper.color());
    palette.setColor(QPalette::WindowText, SayveloColor::ink.color());
    page->setPalette(palette);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 18, 24, 24);
    layout->setSpacing(8);
    auto *back = new QPushButton(QString::fromStdString("‹ " + shellText("Back")), page);
    back->setObjectName(QStringLiteral("takeoverBack"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(systemFont(12, QFont::Medium));
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px 10px; "
                                       "text-align: left; color: %1; }")
                            .arg(SayveloColor::muted.color().name()));
    // The callback is copied because the caller's context is a local that is gone by the time of a
    // click. With the page as context object, the connection ends with the page.
    QObject::connect(back, &QPushButton::clicked, page, [back = context.back] { back(); });
    layout->addWidget(back, 0, Qt::AlignLeft);
    auto *title = new QLabel(page);
    title->setTextFormat(Qt::PlainText);
    title->setText(QString::fromStdString(shellText("Settings")));
    title->setFont(systemFont(20, QFont::DemiBold, FontDesign::Serif));
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

// A sheet of the window holding `parent`: modal to that window, with a title and a close
// button but no maximise or minimise, which a sheet does not have.
QDialog *makeSheet(QWidget *parent, const QString &name)
{
    // CustomizeWindowHint switches off the default title bar buttons, so what is wanted has to be
    // listed here.
    auto *sheet = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
    sheet->setObjectName(name);
    sheet->setWindowTitle(QStringLiteral("Sayvelo"));
    sheet->setWindowModality(Qt::WindowModal);
    // A closed sheet deletes itself, which resets the QPointer the shell keeps for it; that is how
    // the shell can later build a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    return sheet;
}
} // namespace

// The context holds references into the environment, and the recorder captures it by reference, so
// the environment must outlive the context and the shell made from it.
ShellContext ShellContext::from(AppEnvironment &env)
{
    // Aggregate initialisation: the values must stay in the order of the struct's members. The
    // last two are filled in below.
    ShellContext context{env.mainQueue(), env.pool(),    env.settings(), env.authState(),
                         env.cloud(),     env.updater(), nullptr,        {}};
    // The cast gives null both when there is no engine and when the engine is not a status feed.
    context.syncStatus = dynamic_cast<SyncStatusFeed *>(env.syncEngine());
    context.recordNavigation = [&env](const NavigationTarget &target) {
        switch (target.kind) {
        case NavigationTarget::Kind::Transcription:
            env.setPendingTranscriptionSelection(target.id);
            break;
        case NavigationTarget::Kind::Note:
            env.setPendingNoteSelection(target.id);
            break;
        }
    };
    return context;
}

// The model is built from m_context, as the parameter has already been moved from. This relies on
// m_context being declared before m_model. The body then creates the card and the width transition
// before showWorkspace(), which uses both.
MainShell::MainShell(ShellContext context, MainScreens screens, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_screens(std::move(screens)),
      m_model(std::make_unique<ShellModel>(m_context.mainQueue, m_context.pool, m_context.settings,
                                           m_context.recordNavigation))
{
    setObjectName(QStringLiteral("mainShell"));
    setMinimumSize(900, 600);
    new WindowConfigurator(this);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("shellCard"));
    m_cardLayout = new QHBoxLayout(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    // The frame is a sibling of the card, not its child, so it stays outside the card's layout and
    // can be stacked above it.
    m_cardFrame = new CardFrame(this);

    m_sidebarWidth = new Transition(kExpandedWidth, this);
    connect(m_sidebarWidth, &Transition::valueChanged, this, [this](double width) {
        // The sidebar is null during the takeover, while a glide may still be running.
        if (m_sidebar) {
            m_sidebar->setFixedWidth(qRound(width));
        }
    });

    m_observer = m_model->addObserver([this](ShellModel::Change change) { onChanged(change); });
    showWorkspace();
}

MainShell::~MainShell()
{
    m_model->removeObserver(m_observer);
    // The sidebar and the detail pane observe the model: remove them while it still lives.
    delete m_card;
    // The sheets' callbacks reach into m_model. Left to the QWidget destructor, they would be
    // deleted after the model, since members are destroyed before the base class deletes its
    // children.
    delete m_searchSheet;
    delete m_onboardingSheet;
}

MainSidebar *MainShell::sidebar() const
{
    return m_sidebar;
}

MainDetail *MainShell::detail() const
{
    return m_detail;
}

QDialog *MainShell::searchSheet() const
{
    return m_searchSheet;
}

QDialog *MainShell::onboardingSheet() const
{
    return m_onboardingSheet;
}

// A window of 900 × 600 gives a card at (6, 6) of 888 × 588.
QRect MainShell::cardRect() const
{
    return rect().adjusted(kInset, kInset, -kInset, -kInset);
}

void MainShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), SayveloColor::paper.color());
    // Painted by the shell because a child cannot draw outside its own bounds; it must follow the
    // paper fill, which would cover it.
    paintShadow(painter, QRectF(cardRect()), kCardRadius, shadowFloat());
}

void MainShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the shell's own children, so the card and its frame are given the same
    // rectangle here.
    m_card->setGeometry(cardRect());
    m_cardFrame->setGeometry(cardRect());
    m_cardFrame->raise();
}

void MainShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is shown once more, so this call repeats;
    // syncOnboardingSheet() refuses a second sheet.
    m_model->maybePresentOnboarding();
}

// The one place where model changes reach the window. Clicks and sheet callbacks change the model,
// and the widgets follow from here.
void MainShell::onChanged(ShellModel::Change change)
{
    switch (change) {
    case ShellModel::Change::Selection:
        if (m_model->isSettingsTakeover()) {
            // Runs even when a takeover already shows: it is rebuilt so that the factory receives
            // the current tab.
            showTakeover();
        } else if (m_takeover || !m_detail) {
            showWorkspace();
        } else {
            // The workspace stays, so the detail pane alone is switched; the sidebar observes the
            // selection itself.
            m_detail->show(m_model->selection());
        }
        break;
    case ShellModel::Change::SidebarCollapsed:
        m_sidebarWidth->animateTo(m_model->isSidebarCollapsed() ? kCollapsedWidth : kExpandedWidth,
                                  kCollapseMotion);
        break;
    case ShellModel::Change::Search:
        syncSearchSheet();
        break;
    case ShellModel::Change::Onboarding:
        syncOnboardingSheet();
        break;
    }
}

// Builds a new sidebar and detail pane in the card. It expects none to be there, which holds at
// construction and after showTakeover() has deleted them.
void MainShell::showWorkspace()
{
    delete m_takeover;
    m_sidebar =
        new MainSidebar(*m_model,
                        SidebarSources{m_context.authState, m_context.cloud, m_context.updater,
                                       m_context.settings, m_context.syncStatus},
                        m_context.mainQueue, m_context.pool, m_card);
    // The target, not the passing value, sets the width: a sidebar rebuilt while collapsed starts
    // at 56.
    m_sidebar->setFixedWidth(qRound(m_sidebarWidth->target()));
    // Connections to an earlier sidebar ended with it, so each new one is wired to the shell's
    // signals again.
    connect(m_sidebar, &MainSidebar::modeRowClicked, this, &MainShell::modeRowClicked);
    connect(m_sidebar, &MainSidebar::profileClicked, this, &MainShell::profileClicked);
    m_detail = new MainDetail(m_screens, m_card);
    m_cardLayout->addWidget(m_sidebar);
    // The stretch gives the detail pane the rest of the card: of 888 pixels, 668 beside the
    // expanded sidebar and 832 beside the collapsed one.
    m_cardLayout->addWidget(m_detail, 1);
    m_detail->show(m_model->selection());
    m_sidebar->show();
    // MainDetail's own show(), which takes a selection, hides the inherited one, so the base class
    // is named.
    m_detail->QWidget::show();
}

void MainShell::showTakeover()
{
    // Deleting through the QPointers also resets them, and onChanged() and the width handler test
    // those pointers.
    delete m_sidebar;
    delete m_detail;
    delete m_takeover;
    // Going back just changes the model; the workspace returns through onChanged().
    const SettingsTakeoverContext context{m_model->takeoverTab(), [this] { m_model->goBack(); }};
    const auto &factory = m_screens.settingsTakeover();
    m_takeover = factory ? factory(context, m_card) : defaultTakeover(context, m_card);
    m_cardLayout->addWidget(m_takeover, 1);
    m_takeover->show();
}

// Brings the dialog in line with the model's flag, so it can be called in either state.
void MainShell::syncSearchSheet()
{
    if (!m_model->isSearchPresented()) {
        if (m_searchSheet) {
            // Closing emits finished, so dismissSearch() is called again although the model
            // already reports the search as gone.
            m_searchSheet->close();
        }
        return;
    }
    const auto &factory = m_screens.searchSheet();
    if (!factory) {
        // Resets the model, which would otherwise go on reporting a search that no sheet shows.
        m_model->dismissSearch(); // Nothing to present yet.
        return;
    }
    if (m_searchSheet) {
        return;
    }
    m_searchSheet = makeSheet(this, QStringLiteral("searchSheet"));
    const SearchSheetContext context{
        [this] { m_model->dismissSearch(); },
        [this](const NavigationTarget &target) { m_model->handleNavigate(target); }};
    m_searchSheet->layout()->addWidget(factory(context, m_searchSheet));
    // Covers the ways of closing that bypass the context's callback, such as Escape or the title
    // bar's button.
    connect(m_searchSheet, &QDialog::finished, this, [this] { m_model->dismissSearch(); });
    // Unlike exec(), open() returns at once and runs no nested event loop.
    m_searchSheet->open();
}

// Works like syncSearchSheet(), except that a missing factory leaves the model's flag set and that
// the sheet waits until the window is placed.
void MainShell::syncOnboardingSheet()
{
    if (!m_model->isOnboardingPresented()) {
        if (m_onboardingSheet) {
            m_onboardingSheet->close();
        }
        return;
    }
    const auto &factory = m_screens.onboarding();
    if (!factory || m_onboardingSheet) {
        return; // The wizard shows once it is registered.
    }
    // The first run presents the wizard as the window first shows, before the window manager
    // has placed it: centred over where the window stood then, the sheet landed far from it.
    if (!isPlaced(*window())) {
        // The whole method runs again later, so the flag and the existing sheet are checked
        // afresh: a wizard dismissed meanwhile does not open.
        whenPlaced(*window(), *this, [this] { syncOnboardingSheet(); });
        return;
    }
    m_onboardingSheet = makeSheet(this, QStringLiteral("onboardingSheet"));
    m_onboardingSheet->layout()->addWidget(
        factory(OnboardingContext{[this] { m_model->dismissOnboarding(); }}, m_onboardingSheet));
    connect(m_onboardingSheet, &QDialog::finished, this, [this] { m_model->dismissOnboarding(); });
    placeCentred(*m_onboardingSheet, window());
    m_onboardingSheet->open();
}

} // namespace sayvelo
