/*
 * Measures and cuts typed text by user-perceived character and passes it once to an injected
 * sender. The count, the cut and the counter text all rest on one list of boundaries, so they
 * agree on what a character is. Submitting is a coroutine that holds a busy flag across the send
 * and may outlive its view model.
 */
#include "vmodel/feedback_vmodel.h"

#include <core/logger/log.h>

#include <QPointer>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {
// Positions just after each user-perceived character, in order. ICU's rules know emoji
// sequences joined by zero-width joiners, which Qt's own boundary finder splits here.
QList<int> graphemeEnds(const QString &text)
{
    QList<int> ends;
    if (text.isEmpty())
        return ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without ICU's rules each UTF-16 unit counts as a character, so the count can come out
        // higher but not lower.
        for (int i = 1; i <= text.size(); ++i) ends.append(i);
        return ends;
    }
    const icu::UnicodeString unicode(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(unicode);
    it->first();
    // ICU reports offsets in UTF-16 units, the same units QString indexes by: "a" followed by an
    // emoji stored as a surrogate pair gives 1 and 3.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) ends.append(int(end));
    return ends;
}
}  // namespace

FeedbackVModel::FeedbackVModel(Sender sender, QObject *parent) : QObject(parent), m_sender(std::move(sender)) {}

int FeedbackVModel::characterCount(const QString &text)
{
    return text.isEmpty() ? 0 : int(graphemeEnds(text).size());
}

QString FeedbackVModel::limited(const QString &text)
{
    const QList<int> ends = graphemeEnds(text);
    if (ends.size() <= kMaxCharacters)
        return text;
    // With 101 characters, ends.at(99) is where the 100th one stops, so the cut does not split a
    // character.
    return text.left(ends.at(kMaxCharacters - 1));
}

QString FeedbackVModel::counterText(const QString &text)
{
    return QString::number(characterCount(text)) + QStringLiteral("/") + QString::number(kMaxCharacters);
}

QCoro::Task<FeedbackSubmitResult> FeedbackVModel::submit(QString text)
{
    if (text.isEmpty())
        co_return FeedbackSubmitResult::empty;
    // A view model made without a sender also answers busy.
    if (m_sending || !m_sender)
        co_return FeedbackSubmitResult::busy;
    QPointer<FeedbackVModel> self(this);
    m_sending = true;
    // The copy lives in the coroutine frame, so the callable outlasts a view model destroyed
    // during the send.
    const Sender send = m_sender;
    const bool sent = co_await send(text);
    // The flag is a member, so it may be reset only while the object exists; the outcome is still
    // reported from the local value.
    if (!self)
        co_return sent ? FeedbackSubmitResult::sent : FeedbackSubmitResult::failed;
    m_sending = false;
    Log::shared().info(QStringLiteral("fileOp"),
                       sent ? QStringLiteral("feedback sent") : QStringLiteral("feedback not sent"));
    co_return sent ? FeedbackSubmitResult::sent : FeedbackSubmitResult::failed;
}
