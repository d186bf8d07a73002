/*
 * The Options page of the window: settings widgets, the connected-users list and the log view, all
 * backed by the form's OptionsPage. User edits go one way through the page's setters, and Refresh,
 * run after construction, after some edits and by the window's timer, copies the page back into
 * the widgets. The edit signals used (clicked, textEdited, activated) fire only on user action, so
 * Refresh writing values back does not trigger them; the spin box is the exception and is blocked
 * during Refresh.
 */
#include "gui/OptionsTab.hpp"

#include "common/Error.hpp"
#include "gui/MessageBoxes.hpp"
#include "gui/PasswordField.hpp"
#include "gui/Text.hpp"
#include "server/MainForm.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace zd::gui {

namespace {

template <class Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// The key filter of the numeric edits: digits only (backspace edits as usual).
QValidator* DigitsOnly(QObject* parent)
{
    // The pattern also accepts the empty text, so the field can be cleared while editing.
    return new QRegularExpressionValidator(QRegularExpression("[0-9]*"), parent);
}

} // namespace

OptionsTab::OptionsTab(MainForm& form, QWidget* parent)
    : QWidget(parent), form_(form),
      enabled_(Named(new QCheckBox(Ui("Enable Server")), "cbEnabled")),
      visible_(Named(new QCheckBox(Ui("Visible at Startup")), "cbVisible")),
      port_(Named(new QLineEdit, "VTPort")),
      listeningOn_(Named(new QLabel, "lbListening")),
      maxLog_(Named(new QSpinBox, "MaxLogSize")),
      bitrate_(Named(new QComboBox, "Bitrate")),
      upnp_(Named(new QCheckBox(Ui("UPnP Port Forwarding")), "cbUPnP")),
      // The entry starts the server when the operator logs in to the desktop.
      autoLoad_(Named(new QCheckBox(Ui("Auto Load at Logon")), "cbAutoLoad")),
      masterPassword_(Named(new QLineEdit, "MasterPassword")),
      connected_(Named(new QListWidget, "ConnectedList")),
      log_(Named(new QPlainTextEdit, "Log"))
{
    setObjectName("tsOptions");
    OptionsPage& page = form_.Page();
    // Five digits is the length of the largest TCP port, 65535; the validator lets only digits in.
    port_->setMaxLength(5);
    port_->setValidator(DigitsOnly(port_));
    maxLog_->setRange(OptionsPage::kMinLogEntries, OptionsPage::kMaxLogEntries);
    maxLog_->setSingleStep(100);
    // The items are added in this order, so the combo index is the page's bitrate index.
    for (const char* rate : {"48k mono", "64k mono", "96k stereo", "128k stereo"})
        bitrate_->addItem(Ui(rate));
    masterPassword_->setMaxLength(15);
    masterPassword_->setEchoMode(QLineEdit::Password);
    log_->setReadOnly(true);
    // The view keeps at most this many lines, dropping the oldest; the spin box handler keeps it
    // in step with the page.
    log_->setMaximumBlockCount(page.MaxLogEntries());
    connected_->setContextMenuPolicy(Qt::CustomContextMenu);

    // Refresh follows so the widgets show what the page made of the change, such as the listening
    // state.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) { form_.Page().SetServerEnabled(on); Refresh(); });
    connect(visible_, &QCheckBox::clicked, this, [this](bool on) { form_.Page().SetVisibleAtStartup(on); });
    connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.Page().SetPortText(ToAnsi(text)); });
    // valueChanged also fires on setValue, which is why Refresh blocks this box's signals while it
    // writes the stored value.
    connect(maxLog_, &QSpinBox::valueChanged, this, [this](int entries) {
        form_.Page().SetMaxLogEntries(entries);
        log_->setMaximumBlockCount(form_.Page().MaxLogEntries());
    });
    connect(bitrate_, &QComboBox::activated, this, [this](int index) { form_.Page().SetBitrateIndex(index); });
    connect(upnp_, &QCheckBox::clicked, this, [this](bool on) { form_.Page().SetUPnPEnabled(on); });
    connect(autoLoad_, &QCheckBox::clicked, this, [this](bool on) { form_.Page().SetAutoLoad(on); Refresh(); });
    connect(masterPassword_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.Page().SetMasterPassword(ToAnsi(text)); });
    connect(connected_, &QListWidget::customContextMenuRequested, this, &OptionsTab::ShowConnectedMenu);

    auto* settings = new QGroupBox(Ui("Settings"));
    auto* fields = new QFormLayout(settings);
    fields->addRow(enabled_);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addWidget(listeningOn_, 1);
    fields->addRow(Ui("TCP Port"), portRow);
    auto* keep = new QHBoxLayout;
    keep->addWidget(maxLog_);
    keep->addWidget(new QLabel(Ui("log entries")));
    fields->addRow(Ui("Keep last"), keep);
    fields->addRow(Ui("Preview Bitrate"), bitrate_);
    fields->addRow(Ui("Master Password"), PasswordRow(masterPassword_, "btShowMasterPassword"));
    fields->addRow(upnp_);
    fields->addRow(visible_);
    fields->addRow(autoLoad_);

    auto* users = new QGroupBox(Ui("Users connected"));
    auto* usersLayout = new QVBoxLayout(users);
    usersLayout->addWidget(connected_);

    auto* top = new QHBoxLayout;
    top->addWidget(settings);
    top->addWidget(users, 1);

    auto* saveLog = Named(new QPushButton(Ui("Save Log")), "btSaveLog");
    auto* clearLog = Named(new QPushButton(Ui("Clear Log")), "btClearLog");
    connect(saveLog, &QPushButton::clicked, this, &OptionsTab::SaveLog);
    connect(clearLog, &QPushButton::clicked, this, [this] {
        // Both the form's stored log and the visible lines are cleared.
        form_.ClearLog();
        log_->clear();
    });
    auto* logButtons = new QHBoxLayout;
    logButtons->addStretch();
    logButtons->addWidget(saveLog);
    logButtons->addWidget(clearLog);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(log_, 1);
    layout->addLayout(logButtons);
    Refresh();
}

void OptionsTab::Refresh()
{
    const OptionsPage& page = form_.Page();
    const QSignalBlocker blockLog(maxLog_);
    enabled_->setChecked(page.ServerEnabled());
    visible_->setChecked(page.VisibleAtStartup());
    // Texts are compared before setting so the periodic refresh does not reset the cursor or
    // selection of a field being edited.
    if (port_->text() != FromAnsi(page.PortText()))
        port_->setText(FromAnsi(page.PortText()));
    // The stored port takes effect at the next activation; what the
    // listener has bound (also with --listen) is shown beside it.
    const QString listening = form_.Listening() ? Ui("listening on") + " " + FromAnsi(form_.ListeningOn())
                                                : Ui("not listening");
    if (listeningOn_->text() != listening)
        listeningOn_->setText(listening);
    maxLog_->setValue(page.MaxLogEntries());
    bitrate_->setCurrentIndex(page.BitrateIndex());
    upnp_->setChecked(page.UPnPEnabled());
    autoLoad_->setChecked(page.AutoLoad());
    if (masterPassword_->text() != FromAnsi(page.MasterPassword()))
        masterPassword_->setText(FromAnsi(page.MasterPassword()));

    // The list is rebuilt only when the count or any text differs, which leaves the selection in
    // place between refreshes.
    const std::vector<std::string> texts = form_.Connected().Texts();
    bool same = connected_->count() == static_cast<int>(texts.size());
    for (int i = 0; same && i < connected_->count(); ++i)
        same = connected_->item(i)->text() == FromAnsi(texts[static_cast<std::size_t>(i)]);
    if (!same) {
        connected_->clear();
        for (const std::string& text : texts)
            connected_->addItem(FromAnsi(text));
    }
}

void OptionsTab::AppendLogLine(const QString& line)
{
    log_->appendPlainText(line);
}

void OptionsTab::ShowConnectedMenu(const QPoint& position)
{
    // A right-button press selects the entry under the pointer first.
    QListWidgetItem* item = connected_->itemAt(position);
    if (item != nullptr)
        connected_->setCurrentItem(item);
    QMenu menu(this);
    QAction* disconnect = menu.addAction(Ui("Disconnect"));
    disconnect->setObjectName("miDisconnect");
    // With no current row the entry is disabled, so DisconnectEntry is only reached with a row of
    // the list.
    disconnect->setEnabled(connected_->currentRow() >= 0);
    // menu.exec blocks and returns the chosen action, or null when the menu is dismissed.
    if (menu.exec(connected_->viewport()->mapToGlobal(position)) == disconnect) {
        form_.DisconnectEntry(connected_->currentRow());
        // Refreshes at once rather than waiting for the timer.
        Refresh();
    }
}

void OptionsTab::SaveLog()
{
    // The first save starts in the Documents folder, later ones in the folder last saved to.
    if (lastLogFolder_.isEmpty())
        lastLogFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = QFileDialog::getSaveFileName(this, Ui("Save Log"), lastLogFolder_ + "/ZODaviziLog.txt",
                                                      Ui("Text Documents (*.txt)"));
    if (path.isEmpty())
        return;
    // A name typed without an extension gets ".txt"; one with any extension is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".txt";
    lastLogFolder_ = QFileInfo(path).absolutePath();
    try {
        form_.SaveLog(path.toStdString());
    } catch (const std::exception& error) {
        // A failing save is reported in an error box instead of escaping the slot.
        ExecMessageBox({form_.ProgramTitle(), error.what(), "", MessageDialog::Kind::Error, MessageDialog::Buttons::Ok},
                       this);
    }
}

} // namespace zd::gui
