/*
 * Gives sign-in tests their expected texts, with one_of() to match a shown text against the retry
 * or refusal alternatives. The wording repeats the sign-in part of road_texts in a separate
 * namespace, so a change to one must be made in the other as well.
 */
#pragma once
// The status texts the sign-in road may show, for tests that judge where a run ended.

#include <string_view>

namespace vexa::test::sign_in_texts {

inline constexpr std::string_view sending = "サーバと通信中です.しばらくお待ちください.";
inline constexpr std::string_view answered = "認証処理を開始しました.";
inline constexpr std::string_view security_error = "認証処理でセキュリティエラーエラーが発生しています.";
inline constexpr std::string_view retries[] = {"認証サーバエラーが発生しています.30秒後に再接続を試みます.",
                                               "通信回線が切断されています.30秒後に再接続を試みます."};
inline constexpr std::string_view refusals[] = {
    "パラメータが不正のため,処理ができません.",
    "ユーザー名またはパスワードが違います.再度入力してください.",
    "エリアまたはアカウントの期限が切れており、ご利用いただけません.",
    "データベースでエラーが発生しています.システム管理者に相談してください.",
    "その他エラーが発生しています.システム管理者に相談してください.",
};
inline constexpr std::string_view no_titles =
    "ライブがシステムに登録されていません.管理ツールにログインし,ライブを新規に登録してください.";

// True only when the text equals an entry in full; an empty or partial text gives false here.
template <std::size_t N>
bool one_of(std::string_view text, const std::string_view (&texts)[N]) {
  for (std::string_view t : texts) {
    if (text == t) return true;
  }
  return false;
}

}  // namespace vexa::test::sign_in_texts
