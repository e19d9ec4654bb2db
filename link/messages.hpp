#pragma once
// The status-line texts of the server link, and the ones it compares the status line with.

#include <string_view>

namespace vexa::link_text {

inline constexpr std::string_view probe_refused =
    "システムから接続を拒否されました.原因として、接続数が上限に達している場合等があります.";
inline constexpr std::string_view connect_refused =
    "システムから接続を拒否されました.ライブ数が上限に達している可能性があります.";
inline constexpr std::string_view not_found = "サーバが見つかりません.";
inline constexpr std::string_view probe_closed =
    "システムから切断しました.接続をタッチして再接続してください.";
inline constexpr std::string_view measuring = "回線スピードの測定中です.";
inline constexpr std::string_view ready = "タイトル名を選択し,放送開始ボタンで本放送が始まります.";
inline constexpr std::string_view ios_viewer_left =
    "iOSユーザーが退出しましたので,品質設定を変更しました.";
inline constexpr std::string_view lost_press_connect =
    "配信サーバーと切断しました.接続ボタンで再開できます.";
inline constexpr std::string_view logged_out = "ログアウトまたはシステムから切断しました.";
inline constexpr std::string_view reconnecting =
    "ログアウトまたはシステムから切断しました.再接続中です.";

// An rtmps server whose certificate failed the check: the sign-in's security error.
inline constexpr std::string_view security_error =
    "認証処理でセキュリティエラーエラーが発生しています.";
// Appended to the found message when rtmpe took over from rtmps: rtmpe encrypts, but nothing
// in it shows who answered.
inline constexpr std::string_view not_verified =
    "<br>暗号化されていますが,接続先のサーバは確認されていません.";

// The description that steps 1 to 3 of the probe require of a success.
inline constexpr std::string_view connection_succeeded = "Connection succeeded.";

}  // namespace vexa::link_text
