// The page on which the user keeps the custom dictionary.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace sayvelo {

class DictionaryModel;
class PillButton;
class SettingsStore;
class SettingsWorker;

/// "Custom Dictionary": a field and Add to append an entry, one row with Remove per entry in
/// stored order, and the entries' share of the 800-character recognition prompt, in the
/// recording colour once over it. Reads the list when built and writes it whole through
/// `worker` after each change; a failed write is shown under the list. Main thread only; owned
/// by its Qt parent. `settings` and `worker` must outlive it.
class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    DictionaryPage(SettingsStore &settings, SettingsWorker &worker, QWidget *parent = nullptr);
    ~DictionaryPage() override;

    DictionaryModel &model() const { return *m_model; }
    QLineEdit *field() const { return m_field; }
    PillButton *addButton() const { return m_add; }
    /// The Remove button of each row, in list order.
    const std::vector<PillButton *> &removeButtons() const { return m_removes; }
    /// The entries' texts as shown, in list order.
    QStringList shownEntries() const;
    QLabel *emptyText() const { return m_empty; }
    QLabel *budgetLine() const { return m_budget; }
    QLabel *errorLine() const { return m_error; }

private:
    void refresh();
    void rebuildRows();

    std::unique_ptr<DictionaryModel> m_model;
    QLineEdit *m_field = nullptr;
    QWidget *m_addHolder = nullptr;
    PillButton *m_add = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::vector<PillButton *> m_removes;
    std::vector<QLabel *> m_rowTexts;
    QLabel *m_budget = nullptr;
    QLabel *m_error = nullptr;
    std::vector<std::string> m_shown;
};

} // namespace sayvelo
