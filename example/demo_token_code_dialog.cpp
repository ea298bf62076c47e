#include "demo_token_code_dialog.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>

#include <memory>

QInputDialog *DemoTokenCodeDialog::ask(QWidget *parent, const QString &prefilled, Reply reply)
{
    auto *dialog = new QInputDialog(parent);
    dialog->setObjectName(QStringLiteral("demoTokenCodeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLabelText(QStringLiteral("请输入令牌码"));
    dialog->setTextValue(prefilled);
    // The one answer, shared by both ways out. Qt emits finished before textValueSelected, so the
    // text is read from the dialog when it finishes rather than awaited from that later signal.
    auto pending = std::make_shared<Reply>(std::move(reply));
    const auto answer = [pending](std::optional<QString> code) {
        if (Reply once = std::exchange(*pending, nullptr))
            once(std::move(code));
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QString text = dialog->textValue().trimmed();
        answer(result == QDialog::Accepted && !text.isEmpty() ? std::optional<QString>(text) : std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    // Named, so the demo's steps can press them ("tap demoTokenCodeOk").
    if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setObjectName(QStringLiteral("demoTokenCodeOk"));
        if (QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel))
            cancel->setObjectName(QStringLiteral("demoTokenCodeCancel"));
    }
    return dialog;
}
