/*
 * Picks the status-line text for a broadcast's start, its stop and a recording that ended by
 * itself. The functions read only their arguments and keep no state, so the caller decides when a
 * text is shown. For a stop the caller fills StopFacts first, and the order of the tests in
 * stop_message() decides which fact wins.
 */
#include "broadcast/messages.hpp"

namespace vexa::broadcast_text {

std::optional<std::string> start_message(std::string_view glasses_code) {
  if (glasses_code == "NO") return "本放送を開始しました.LOCKボタンで画面が固定されます.";
  if (glasses_code == "EMBT30" || glasses_code == "EMBT35")
    return "本放送を開始しました.自動的に画面がLOCKされます.";
  if (glasses_code == "other") return "本放送を開始しました.自動的に全画面表示されます.";
  return std::nullopt;
}

std::string stop_message(const StopFacts& f) {
  if (!f.transcoder_erro) {
    return std::string(f.remote_assist && f.same_title_as_peer ? same_title : paused);
  }
  // A failure recorded for the transcoder matters only to an MP4 title; others get the ordinary
  // pause text whatever error_code says.
  if (!f.mp4_title) return std::string(paused);
  if (!f.transcoder_available) {
    return f.error_code == 9 ? "MP4形式のライブ配信オプションは現在メンテナンス中のため,"
                               "\n放送できません.しばらく待ってから放送を開始してください."
                             : "MP4形式のライブ配信オプションが未登録のため,ご利用できません."
                               "FVL形式のタイトルを選択してください.";
  }
  const std::string crowded =
      "同時接続数が上限を超えるため,放送を中止しました.切断後,しばらく待ってから接続し,"
      "放送を開始してください.";
  const std::string server_trouble =
      "配信サーバーで問題が発生しています.ログアウト後,しばらく待ってから再接続してください.";
  const std::string conversion_trouble =
      "変換処理に問題が発生しています.しばらく待ってから放送を開始してください.";
  switch (f.error_code) {
    case 1:
      return "Error#1A." + crowded;
    case 2:
      return "Error#2." + server_trouble;
    case 3:
      return "Error#3." + server_trouble;
    case 4:
      return "Error#4." + conversion_trouble;
    case 5:
      return "Error#5." + conversion_trouble;
    case 6:
      // Shares the text of code 1; only the label differs, so 1A and 1B still tell the two codes
      // apart.
      return "Error#1B." + crowded;
    default:
      return "変換ができないため,放送を中止しました.";
  }
}

std::string_view recording_stopped(platform::RecordingFault fault) {
  using platform::RecordingFault;
  switch (fault) {
    case RecordingFault::folder_unusable:
      return "録画フォルダに保存できないため,録画を停止しました.放送は続いています.";
    case RecordingFault::disk_full:
      return "ディスクの空き容量が足りないため,録画を停止しました.放送は続いています.";
    case RecordingFault::fell_behind:
      return "録画の書き込みが間に合わないため,録画を停止しました.放送は続いています.";
    // Leaves the switch for the return below, which also gives a value outside the enum a text.
    case RecordingFault::write_failed:
      break;
  }
  return "録画ファイルに書き込めないため,録画を停止しました.放送は続いています.";
}

}  // namespace vexa::broadcast_text
