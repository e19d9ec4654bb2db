/*
 * Holds the expected wording as constants, so tests compare what is shown with one shared copy.
 * Most are whole texts; those named as prefix or suffix frame a part that varies and need a
 * starts-with or ends-with check. Sets of alternatives are arrays, to be passed to one_of().
 */
#pragma once
// The status texts the road from sign-in to the connected client may show, for tests that judge
// where a run ended.

#include <string_view>

namespace vexa::test::road_texts {

inline constexpr std::string_view sending = "サーバと通信中です.しばらくお待ちください.";
inline constexpr std::string_view answered = "認証処理を開始しました.";
inline constexpr std::string_view security_error =
    "認証処理でセキュリティエラーエラーが発生しています.";
inline constexpr std::string_view retries[] = {
    "認証サーバエラーが発生しています.30秒後に再接続を試みます.",
    "通信回線が切断されています.30秒後に再接続を試みます."};
// Matching is exact to the byte, and the punctuation is mixed: the third text has "、" where others
// have ",". Keep it when editing.
inline constexpr std::string_view refusals[] = {
    "パラメータが不正のため,処理ができません.",
    "ユーザー名またはパスワードが違います.再度入力してください.",
    "エリアまたはアカウントの期限が切れており、ご利用いただけません.",
    "データベースでエラーが発生しています.システム管理者に相談してください.",
    "その他エラーが発生しています.システム管理者に相談してください.",
};
inline constexpr std::string_view no_titles =
    "ライブがシステムに登録されていません.管理ツールにログインし,ライブを新規に登録してください.";

// The server link: probe, connection, speed test, teardown.
inline constexpr std::string_view found_prefix = "システムは,正常です.（プロトコル:";
// Closes the text that found_prefix opens; what stands between them varies.
inline constexpr std::string_view found_suffix = "接続ボタンを押してください.";
inline constexpr std::string_view not_found = "サーバが見つかりません.";
inline constexpr std::string_view probe_refused =
    "システムから接続を拒否されました.原因として、接続数が上限に達している場合等があります.";
inline constexpr std::string_view connect_refused =
    "システムから接続を拒否されました.ライブ数が上限に達している可能性があります.";
inline constexpr std::string_view probe_closed =
    "システムから切断しました.接続をタッチして再接続してください.";
inline constexpr std::string_view measuring = "回線スピードの測定中です.";
inline constexpr std::string_view ready = "タイトル名を選択し,放送開始ボタンで本放送が始まります.";
inline constexpr std::string_view lost = "配信サーバーと切断しました.接続ボタンで再開できます.";
inline constexpr std::string_view logged_out = "ログアウトまたはシステムから切断しました.";
// Begins with the whole of logged_out, so a prefix check for logged_out would accept this text
// too; compare for equality to tell them apart.
inline constexpr std::string_view reconnecting =
    "ログアウトまたはシステムから切断しました.再接続中です.";
inline constexpr std::string_view store_failed_prefix =
    "エラーが発生しました.記憶域設定をご確認ください.(";

// N is deduced from the array, so a list can grow without touching callers. Equality is required:
// a text with anything added does not match.
template <std::size_t N>
bool one_of(std::string_view text, const std::string_view (&texts)[N]) {
  for (std::string_view t : texts) {
    if (text == t) return true;
  }
  return false;
}

}  // namespace vexa::test::road_texts
