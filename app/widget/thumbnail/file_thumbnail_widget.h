#pragma once

#include <thumbnail/file_thumbnail_image.h>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// What to show while a thumbnail loads or after a failure; may give nothing (the placeholder shows).
using FileThumbnailBuilder = std::function<QWidget *(QWidget *parent)>;

struct FileThumbnailOptions
{
    ImageLock *imageLock = nullptr;
    QString assetImage;  // a fixed icon instead of any thumbnail
    std::optional<bool> clipCorners;  // round unless false
    FileThumbnailBuilder loadingBuilder;
    FileThumbnailBuilder errorBuilder;
    bool isImageList = false;  // always show the item as an image
};

/**
 * The one widget that shows a file's thumbnail. By the item's type it shows a loaded thumbnail, a
 * thumbnail with a type badge (video, MP3, PDF) or only the type's icon; the type icon stands in
 * while a thumbnail loads and when loading failed. A failed thumbnail is asked for again, under a
 * new identity, at the next build(); a loaded one ends the retries. It loads only while shown: a
 * widget hidden before its load got its lock's permit never loads.
 */
class FileThumbnailWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Display { icon, image, video, mp3, pdf };
    enum class Phase { none, loading, loaded, failed };
    using Builder = FileThumbnailBuilder;
    using Options = FileThumbnailOptions;

    FileThumbnailWidget(std::shared_ptr<FileThumbnailViewModel> file, double width, double height,
                        Options options = {}, QWidget *parent = nullptr);
    // The photo grids: always an image, square corners; login: the user whose NAS holds the file.
    static FileThumbnailWidget *imageList(NasFile file, LoginState *login, double width, double height,
                                          ImageLock *imageLock, Builder loadingBuilder, Builder errorBuilder,
                                          QWidget *parent = nullptr);

    // Builds again, as a list does when it scrolls or refreshes.
    void build();

    Display display() const { return m_display; }
    Phase phase() const { return m_phase; }
    bool reloadPending() const { return m_reload; }
    const std::optional<FileThumbnailImage> &provider() const { return m_provider; }

    QSize sizeHint() const override;

signals:
    void phaseChanged(FileThumbnailWidget::Phase phase);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Display chooseDisplay();
    void buildImage(bool forceUseImageLock);
    void request();
    void onResult(const ThumbnailLoadResult &result);
    void setPhase(Phase phase);
    void showBuilt(const Builder &builder);
    void paintImage(QPainter &painter, const QRectF &box);
    void paintOverlay(QPainter &painter, const QRectF &box);
    void paintAsset(QPainter &painter, const QString &asset, const QRectF &box, Qt::AspectRatioMode mode);

    std::shared_ptr<FileThumbnailViewModel> m_file;
    double m_width;
    double m_height;
    Options m_options;
    Display m_display = Display::icon;
    QString m_iconAsset;  // for the icon display
    Qt::AspectRatioMode m_iconMode = Qt::KeepAspectRatio;
    std::optional<FileThumbnailImage> m_provider;  // of the last build
    bool m_reload = false;  // the last load failed: the next build asks anew
    Phase m_phase = Phase::none;
    QImage m_image;
    // Receives the running request; gone when the widget is hidden, so an unstarted load is dropped.
    QPointer<QObject> m_request;
    QPointer<QWidget> m_built;  // the loading or error builder's widget
};
