#pragma once

#include "viewkit.h"

#include "store/store.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QSplitter;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace quorin {

class AnswersModel;
class FlowLayout;
class Workspace;

// A tab that shows one dated collection of the selected Site in a grid, with a date
// selector and its delete button in the strip under the grid.
class CollectionTab : public QWidget
{
    Q_OBJECT

public:
    Collection collection() const { return m_collection; }
    QComboBox *dateSelector() const { return m_dates; }
    QToolButton *deleteButton() const { return m_delete; }
    QTableView *grid() const { return m_grid; }
    GridModel *model() const { return m_model; }
    // The box above the grids whose text filters their rows (Ctrl+F).
    QLineEdit *filterBox() const { return m_filter; }

    // Fills the date selector (newest first) and selects the newest date.
    void setDates(const QStringList &dates);
    // The dates the selector offers for a Site, newest first; throws StoreError.
    virtual QStringList storedDates(const Store &store, qint64 siteId) const;
    // Reads the grid for the selected Site (0: none) and date; throws StoreError.
    virtual void reload(const Store &store, qint64 siteId) = 0;
    // Fits the first column to the grid's width.
    virtual void fitColumns() = 0;
    // While a run collects into this tab: its grid shows today's rows as they are
    // stored, under `title` when that is not empty.
    void showRunTitle(const QString &title);
    // Re-reads today's rows during a run; returns the milliseconds the read took.
    virtual qint64 refreshDuringRun(const Store &store, qint64 siteId);
    // Buttons of the tab that read or change its data, disabled while a run collects
    // into it.
    virtual QList<QWidget *> runButtons() const = 0;

    // Deletes the collection of the selected date, after asking.
    void deleteSelectedDate();

signals:
    // The user picked another date.
    void dateChosen();
    // Stored data changed: dates and views need a refresh.
    void dataChanged();

protected:
    CollectionTab(Workspace *workspace, Collection collection, const QString &name, QWidget *parent);
    // Builds the grid with its model and the strip with `buttons` and the date
    // selector; the caller adds them to its layout.
    void build(const QString &gridName, QList<GridModel::Column> columns, const QString &selectorName,
               const QString &deleteName);
    // The strip comes after `after` in the keyboard's order (its buttons in their
    // order, then the date selector and its delete button), as it comes in reading order.
    void addStrip(QVBoxLayout *layout, const QList<QWidget *> &buttons, QWidget *after);
    virtual QString deleteQuestion(const QString &site, const QString &date) const = 0;
    QString dateText() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    Workspace *m_workspace;
    Collection m_collection;
    GridModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QComboBox *m_dates = nullptr;
    QToolButton *m_delete = nullptr;
    QLineEdit *m_filter = nullptr;
};

// "Анализ страниц": the pages grid and, beside it, the crawl's answers that were not
// 200 (side by side on a wide window, one above the other otherwise); the exports of
// the pages and of the record of answers.
class PagesTab : public CollectionTab
{
    Q_OBJECT

public:
    PagesTab(Workspace *workspace, QWidget *parent = nullptr);

    enum class Export { List, HtmlSitemap, XmlSitemap, PagesCsv, AnswersCsv };
    void exportPages(Export kind);
    void openCurrentPage();
    // Opens the address of the answers grid's current row.
    void openCurrentAnswer();

    QTableView *answersGrid() const { return m_answersGrid; }
    // The failed requests among the answers shown (an error status or no answer; not a
    // redirect), whatever the filter shows.
    int failedCount() const;
    // The 404s among them of links that the classic rules read literally.
    int literalLinkFailures(const QString &site) const;

    // The dates of the pages and of the record of answers: a crawl that stored no page
    // still shows what its requests were answered.
    QStringList storedDates(const Store &store, qint64 siteId) const override;
    void reload(const Store &store, qint64 siteId) override;
    // Today's pages and today's answers so far.
    qint64 refreshDuringRun(const Store &store, qint64 siteId) override;
    void fitColumns() override;
    QList<QWidget *> runButtons() const override;

protected:
    QString deleteQuestion(const QString &site, const QString &date) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void writeExport(Export kind, const QString &path);
    // The pages of `date`, with the columns its crawl can fill.
    void loadPages(const Store &store, qint64 siteId, const QString &date);

    QPushButton *m_list;
    QPushButton *m_html;
    QPushButton *m_xml;
    QPushButton *m_pagesCsv;
    QPushButton *m_answersCsv;
    AnswersModel *m_answersModel;
    QTableView *m_answersGrid;
    QSplitter *m_split;
};

// "Получение ссылок из поиска": the search backlinks and their export.
class SearchLinksTab : public CollectionTab
{
    Q_OBJECT

public:
    SearchLinksTab(Workspace *workspace, QWidget *parent = nullptr);

    void exportLinks(bool excludeSubdomains);
    void openCurrentLink();

    void reload(const Store &store, qint64 siteId) override;
    void fitColumns() override;
    QList<QWidget *> runButtons() const override;

protected:
    QString deleteQuestion(const QString &site, const QString &date) const override;

private:
    QPushButton *m_export;
};

// "Обработка ссылок из WebMaster.Yandex": the imported domains, the file field, the
// import button and the export.
class WebmasterTab : public CollectionTab
{
    Q_OBJECT

public:
    WebmasterTab(Workspace *workspace, QWidget *parent = nullptr);

    const QStringList &domains() const { return m_memo1; } // Memo1
    void setFileName(const QString &path);
    void exportDomains(bool excludeSubdomains);
    void openCurrentLink();

    void reload(const Store &store, qint64 siteId) override;
    // With no Site the grid shows nothing, and the domain list and the title stay.
    void clearRows();
    void fitColumns() override;
    QList<QWidget *> runButtons() const override;

signals:
    // "Обзор..." pressed.
    void importRequested();

protected:
    QString deleteQuestion(const QString &site, const QString &date) const override;

private:
    QLineEdit *m_file;
    QPushButton *m_browse;
    QPushButton *m_export;
    QStringList m_memo1;
};

// Asks for a file name to write the backlink `entries` of the export `kind` ("links",
// "webmaster") of `dateText` to, and writes them.
void ExportBacklinkList(Workspace *workspace, QWidget *owner, const QString &kind, const QString &dateText,
                        const QStringList &entries, bool excludeSubdomains,
                        const std::function<bool(QStringList &)> &reread = {});

} // namespace quorin
