/*
 * Collects constant text for window titles, captions, icon paths and Qt style sheets. Only the two
 * font constants sit in the KvWindowStyle namespace; the rest are at global scope, so including
 * code uses them unqualified and must not reuse their names. Being inline, each constant is one
 * object shared by the whole program.
 */
#pragma once
// The look shared by the receiver's own windows: titles, captions and the
// style-sheet pieces that the frameless windows and message boxes apply.

namespace KvWindowStyle {

// Family of the font compiled into the window kit's resources.
inline constexpr char EmbeddedFontFamily[] = "DejaVu Sans";
// Resource path of that font.
inline constexpr char EmbeddedFontPath[] = ":/fonts/DejaVuSans.ttf";

} // namespace KvWindowStyle

inline constexpr char ApplicationTitle[] = "Kv Qxview Software";
inline constexpr char WarningCaption[] = "Warning";
inline constexpr char InformationCaption[] = "Information";
inline constexpr char CriticalCaption[] = "Critical";
// The QLabel selector matches any label at or below the widget that gets the sheet, so it belongs
// on the icon label itself, not on a box that also holds text labels.
inline constexpr char WarningIconStyle[] = "QLabel{background-image:url(:/icons/warning)}";
inline constexpr char InformationIconStyle[] = "QLabel{background-image:url(:/icons/information)}";
inline constexpr char CriticalIconStyle[] = "QLabel{background-image:url(:/icons/critical)}";
inline constexpr char WindowIconPath[] = ":/icons/window-icon";
// Takes effect only on a widget with the object name header. The top corners are rounded by 4px
// and the bottom ones stay square.
inline constexpr char HeaderStyle[] =
    "QWidget#header{border-radius:4px; border-bottom-right-radius:0px; border-bottom-left-radius:0px; "
    "border: "
    "0px solid #535353; border-bottom-width:0px; background-color:#3F3F3F;}";
inline constexpr char MaximizedHeaderStyle[] =
    "QWidget#header{ border-image:url();   border-radius:0px; border-width: 0px; background:#3F3F3F;}";
inline constexpr char MaximizeButtonStyle[] =
    "QWidget#maximizePB{background-image:url(:/buttons/header-maximize);}";
// Selects the same object name as MaximizeButtonStyle, so one button carries either picture.
inline constexpr char RestoreButtonStyle[] =
    "QWidget#maximizePB{background-image:url(:/buttons/header-restore);}";
inline constexpr char ConfirmationIconStyle[] = "QLabel{background-image:url(:/icons/confirmation)}";
inline constexpr char ForbiddenIconStyle[] = "QLabel{background-image:url(:/icons/forbidden)}";
inline constexpr char PreloaderIconPath[] = ":/icons/preloader";
inline constexpr char ScrollAreaStyle[] = "QScrollArea{border:none; background:transparent;}";
inline constexpr char ScrollAreaBorderStyle[] =
    "QScrollArea{border-image:url(:/backgrounds/scrollarea-border) 1; border-width:1px; "
    "background:transparent;}";
inline constexpr char H264EncodeCaption[] = "H264 encode";
inline constexpr char Nc2EncodeCaption[] = "NC2 encode";
inline constexpr char EmptyText[] = "Empty";
