// The window's layout and the help it gives: the day rows of the Users page
// line up with their hour rows at every size, greyed switches say why,
// passwords are masked, Help and Hide work without a desktop's helpers.

#include "WindowFixture.hpp"

#include "gui/UsersTab.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

#include <filesystem>

namespace zd::test {
namespace {

constexpr const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

class LayoutFixture : public WindowFixture {
protected:
    // The window shown at a size, on the Users page with an account selected.
    void ShowUsersPage(QSize size)
    {
        if (form_->FindUser("anna") == nullptr)
            form_->Users().Add(NewUser("anna"));
        form_->UsersScreen().SelectUser(0);
        window_->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        window_->resize(size);
        window_->show();
        QCoreApplication::processEvents();
        window_->layout()->activate();
        QCoreApplication::processEvents();
    }

    // The vertical centre of a widget in the window's coordinates.
    int CentreY(const QWidget* widget) const
    {
        return widget->mapTo(window_.get(), QPoint(0, widget->height() / 2)).y();
    }
};

TEST_F(LayoutFixture, DayRowsShareTheirVerticalPositionsWithTheirHourRows)
{
    for (const QSize size : {QSize(900, 640), QSize(1280, 900), QSize(1600, 1200)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ShowUsersPage(size);
        int previous = -1;
        for (const char* day : kDays) {
            SCOPED_TRACE(day);
            const auto* dayBox = Find<QCheckBox>(day);
            ASSERT_NE(dayBox, nullptr);
            const int row = CentreY(dayBox);
            EXPECT_GT(row, previous); // the days go down in order
            previous = row;
            for (int hour = 0; hour < 24; ++hour) {
                const auto* hourBox = Find<QCheckBox>(QString("p%1_%2").arg(day).arg(hour).toUtf8().constData());
                ASSERT_NE(hourBox, nullptr);
                EXPECT_LE(std::abs(CentreY(hourBox) - row), 1) << "hour " << hour;
            }
        }
    }
}

TEST_F(LayoutFixture, TheGridKeepsItsHeightAndTheSwitchesStayTogetherInALargeWindow)
{
    ShowUsersPage(QSize(900, 640));
    const int gridHeight = Find<QGroupBox>("pHours")->height();
    const int switchesSpan = CentreY(Find<QCheckBox>("cbVTLimit")) - CentreY(Find<QCheckBox>("cbVTMarkers"));
    ShowUsersPage(QSize(1600, 1200));
    EXPECT_EQ(Find<QGroupBox>("pHours")->height(), gridHeight);
    EXPECT_EQ(CentreY(Find<QCheckBox>("cbVTLimit")) - CentreY(Find<QCheckBox>("cbVTMarkers")), switchesSpan);
}

TEST_F(LayoutFixture, GreyedSwitchesSayTheyNeedFullInsertion)
{
    ShowUsersPage(QSize(900, 640));
    form_->Page().SetLoading(false);
    auto* fullInsert = Find<QCheckBox>("cbFullInsert");
    if (fullInsert->isChecked())
        fullInsert->click();
    const char* dependents[] = {"cbSeparation", "cbSpotDelete", "cbMoveTracks", "cbTimingTool", "cbVTMarkers",
                                "cbVTLimit"};
    for (const char* name : dependents) {
        SCOPED_TRACE(name);
        auto* box = Find<QCheckBox>(name);
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(box->toolTip(), "Needs \"Full Insertion and Editing\"");
    }
    EXPECT_EQ(window_->Users().findChild<QLineEdit*>("Categories")->toolTip(), "Needs \"Full Insertion and Editing\"");
    EXPECT_EQ(Find<QCheckBox>("cbDSP")->toolTip(), ""); // never greyed
    fullInsert->click();
    for (const char* name : dependents) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Find<QCheckBox>(name)->isEnabled());
        EXPECT_EQ(Find<QCheckBox>(name)->toolTip(), "");
    }
}

TEST_F(LayoutFixture, PasswordsAreMaskedAndShownOnlyWhileTheButtonIsHeld)
{
    ShowUsersPage(QSize(900, 640));
    struct Case {
        QLineEdit* edit;
        const char* button;
    };
    const Case cases[] = {{window_->Users().findChild<QLineEdit*>("Password"), "btShowPassword"},
                          {Find<QLineEdit>("MasterPassword"), "btShowMasterPassword"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NE(c.edit, nullptr);
        auto* show = Find<QToolButton>(c.button);
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(c.edit->echoMode(), QLineEdit::Password);
        QTest::mousePress(show, Qt::LeftButton);
        EXPECT_EQ(c.edit->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(show, Qt::LeftButton);
        EXPECT_EQ(c.edit->echoMode(), QLineEdit::Password);
    }
}

TEST_F(LayoutFixture, HelpOpensInAWindowOfTheProgramWhenNoBrowserOpensIt)
{
    // The shipped page, in this installation's program folder.
    std::filesystem::create_directories(form_->ProgramFolder());
    std::filesystem::copy_file(ZD_BINARY_DIR "/src/VRNZODavizi.html", form_->ProgramFolder() + "VRNZODavizi.html");
    QUrl opened;
    window_->SetUrlOpener([&](const QUrl& url) { opened = url; return false; });
    window_->btHelpClick();
    EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(form_->ProgramFolder() + "VRNZODavizi.html")));
    auto* help = window_->findChild<QDialog*>("HelpWindow");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->findChild<QTextBrowser*>("HelpText")->toPlainText().contains("The Users page"));

    help->hide();
    window_->SetUrlOpener([](const QUrl&) { return true; }); // a browser took it
    window_->btHelpClick();
    EXPECT_FALSE(help->isVisible());
}

TEST_F(LayoutFixture, HideWithoutATrayMinimisesInsteadOfVanishing)
{
    window_->SetTrayAvailable(false);
    window_->show();
    Find<QPushButton>("btHide")->click();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());

    window_->hide();
    form_->Window().Visible = false; // "Visible at Startup" off
    window_->ShowAtStart();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
}

// SIGTERM and the end of --screenshot close a visible window: without a
// tray, closing it must not turn into minimising it, which kept the
// program running.
TEST_F(LayoutFixture, AClosingProgramIsNotHeldOpenByAWindowWithoutATray)
{
    window_->SetTrayAvailable(false);
    window_->show();
    window_->close(); // the operator's close only minimises
    EXPECT_TRUE(window_->isVisible());
    window_->AllowClose();
    window_->close();
    EXPECT_FALSE(window_->isVisible());
}

} // namespace
} // namespace zd::test
