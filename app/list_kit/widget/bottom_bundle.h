#pragma once

// The entries of a folder page's upload-and-create sheet, in the sheet's order.
enum class BottomAction { photo, video, file, folder, halvoKeep };

// What a tapped sheet entry hands to the page's handler: the entry and what the sheet was opened with.
template <typename T>
struct BottomBundle
{
    BottomAction action = BottomAction::photo;
    T data{};
};
