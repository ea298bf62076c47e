#pragma once

#include <protocol/entity/nas_file.h>

#include <QObject>

#include <functional>

/**
 * A picker's image selection, as a page opened over the picker works on it: the gallery in
 * image-select mode picks and unpicks the shown picture here. The picker hands itself to such a
 * page as a QObject; qobject_cast<ImageSelection *> reaches this side of it.
 */
class ImageSelection
{
public:
    virtual ~ImageSelection() = default;

    virtual bool isSelected(const NasFile &file) const = 0;
    virtual int selectCount() const = 0;
    // 0 when the picker takes no images.
    virtual int maxLimit() const = 0;
    // Adds under the limit; a refusal over a positive limit says so in a toast.
    virtual bool appendImage(const NasFile &file) = 0;
    virtual bool removeImage(const NasFile &file) = 0;
    // Calls the listener after each change; the answer removes it.
    virtual std::function<void()> addChangeListener(std::function<void()> listener) = 0;
};

#define ImageSelection_iid "nas.list_kit.ImageSelection"
Q_DECLARE_INTERFACE(ImageSelection, ImageSelection_iid)
