#pragma once

#include "app/userdialogs.h"

#include <QList>
#include <QStringList>

// Answers queued in advance; every box shown is recorded. Callbacks run at once.
class ScriptedDialogs : public quorin::UserDialogs
{
public:
    struct Shown {
        QString kind; // "information", "error", "question"
        QString title;
        QString text;
    };
    QList<Shown> shown;
    QList<bool> answers;  // questions; an empty queue answers No
    QStringList files;    // file dialogs; an empty queue cancels
    QStringList opened;   // addresses opened in the browser
    QList<quorin::SaveStart> saveStarts; // where each save dialog asked to start
    // When set, a question stays open until answer() is called, as a user who has not
    // yet decided.
    bool holdQuestions = false;
    std::function<void(bool)> openQuestion;
    // When set, an information box stays open until closeInformation() is called.
    bool holdInformation = false;
    std::function<void()> openInformation;

    void closeInformation()
    {
        auto closed = std::move(openInformation);
        openInformation = {};
        if (closed)
            closed();
    }

    void answer(bool yes)
    {
        auto answered = std::move(openQuestion);
        openQuestion = {};
        if (answered)
            answered(yes);
    }

    void information(QWidget *, const QString &title, const QString &text, std::function<void()> closed = {}) override
    {
        shown.append({QStringLiteral("information"), title, text});
        if (holdInformation)
            openInformation = std::move(closed);
        else if (closed)
            closed();
    }
    void error(QWidget *, const QString &title, const QString &text, std::function<void()> closed = {}) override
    {
        shown.append({QStringLiteral("error"), title, text});
        if (closed)
            closed();
    }
    void question(QWidget *, const QString &title, const QString &text, std::function<void(bool)> answered) override
    {
        shown.append({QStringLiteral("question"), title, text});
        if (holdQuestions)
            openQuestion = std::move(answered);
        else
            answered(answers.isEmpty() ? false : answers.takeFirst());
    }
    void saveFileName(QWidget *, const QString &, const QString &, std::function<void(const QString &)> chosen) override
    {
        chosen(files.isEmpty() ? QString() : files.takeFirst());
    }
    void openFileName(QWidget *, const QString &, std::function<void(const QString &)> chosen) override
    {
        chosen(files.isEmpty() ? QString() : files.takeFirst());
    }
    void saveFileNameFrom(QWidget *owner, const QString &filter, const QString &suffix, const quorin::SaveStart &start,
                          std::function<void(const QString &)> chosen) override
    {
        saveStarts << start;
        saveFileName(owner, filter, suffix, std::move(chosen));
    }
    void openUrl(const QString &url) override { opened << url; }

    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }
};
