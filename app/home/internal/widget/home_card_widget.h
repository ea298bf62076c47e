#pragma once

#include <QWidget>

/**
 * A white card of the home page with rounded corners and the cards' shared shadow. The shadow
 * reaches outside the card, so the widget is larger than the card by the shadow's margins and
 * places its content inside the card; its parent lays it out by cardGeometry().
 */
class HomeCardWidget : public QWidget
{
    Q_OBJECT
public:
    HomeCardWidget(int radius, QWidget *parent = nullptr);

    // Puts the card (not the shadow) at that rectangle of the parent.
    void setCardGeometry(const QRect &card);
    QRect cardRect() const;
    // The content is laid out inside the card with these paddings.
    void setContent(QWidget *content, const QMargins &padding = {});
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_radius;
    QWidget *m_content = nullptr;
    QMargins m_padding;
};
