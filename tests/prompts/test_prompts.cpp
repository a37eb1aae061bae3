/*
 * Checks how PromptRecorder stands in for the dialogs behind Prompts. While a recorder lives, a
 * prompt takes the next queued answer, or a default when none is queued, and leaves a record; a
 * nested recorder takes over until it is destroyed.
 */
#include <QtTest>

#include "prompts.h"

class TestPrompts : public QObject
{
    Q_OBJECT
private slots:
    void recorderAnswersAndRecords()
    {
        PromptRecorder rec;
        QCOMPARE(Prompts::information(nullptr, "t", "x"), QMessageBox::Ok);
        QCOMPARE(Prompts::question(nullptr, "q", "y"), QMessageBox::Yes);
        rec.answers << int(QMessageBox::No) << QString("/tmp/a.tvk");
        QCOMPARE(Prompts::question(nullptr, "q2", "z"), QMessageBox::No);
        QCOMPARE(Prompts::openFileName(nullptr, "Open Project", QString(), "Project Files (*.tvk)"),
                 QString("/tmp/a.tvk"));
        // Both queued answers are used up by now, so this prompt gets the default: an empty name.
        QCOMPARE(Prompts::saveFileName(nullptr, "Save"), QString());
        QCOMPARE(rec.titles(), QStringList({"t", "q", "q2", "Open Project", "Save"}));
        QCOMPARE(rec.records.at(3).filter, QString("Project Files (*.tvk)"));
    }
    void recorderRestoresPrevious()
    {
        PromptRecorder outer;
        {
            PromptRecorder inner;
            Prompts::warning(nullptr, "inner", "");
            QCOMPARE(inner.records.size(), 1);
        }
        Prompts::warning(nullptr, "outer", "");
        QCOMPARE(outer.titles(), QStringList({"outer"}));
    }
};

QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
