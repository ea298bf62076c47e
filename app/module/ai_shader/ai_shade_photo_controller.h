#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// How saving the coloured picture ended: saved, or failed with the message to show (none when
// there is nothing more to say than that it failed).
struct AIShadeSaveResult
{
    bool saved = false;
    std::optional<QString> message;
};

/**
 * The controller behind the AI-colouring photo page: it keeps the coloured picture and the name
 * it is to be saved under, and saves it into a NAS folder that the user picks in the folder picker.
 * The page registers one controller for its lifetime; the picker finds it with find().
 *
 * Saving uploads the bytes under the name followed by ".crash" and then renames the file, so a
 * half-written picture never carries the chosen name; the ".crash" file stays on every failure.
 */
class AIShadePhotoController : public QObject
{
    Q_OBJECT
public:
    explicit AIShadePhotoController(QObject *parent = nullptr);
    ~AIShadePhotoController() override;

    // Registers a new controller owned by owner (it closes with it), in place of any earlier one.
    static AIShadePhotoController *put(QObject *owner);
    // The registered controller; nullptr when there is none.
    static AIShadePhotoController *find();

    const std::optional<QString> &newFileName() const { return m_newFileName; }
    void setNewFileName(QString name) { m_newFileName = std::move(name); }
    // The coloured picture as the service returned it; none until a colouring succeeded.
    const std::optional<QByteArray> &resultBytes() const { return m_resultBytes; }
    void setResultBytes(QByteArray bytes) { m_resultBytes = std::move(bytes); }

    // Saves the coloured picture into the folder under newFileName. Nothing is sent without a
    // picture or without a name that is one entry of a folder.
    QCoro::Task<AIShadeSaveResult> startUploadBytesToRemoteDIR(QString directory);

    void onClose();

private:
    std::optional<QString> m_newFileName;
    std::optional<QByteArray> m_resultBytes;
    bool m_closed = false;
};
