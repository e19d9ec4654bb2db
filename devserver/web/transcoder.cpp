/*
 * Runs ffmpeg processes that read one RTMP stream and publish it as another, at most one for each
 * target. start() mints a play key and a publish key for the run, builds the command line and
 * files the run in jobs_. A run ends either by itself, when the process's signal leads to
 * forget(), or from outside through stop_reading(), stop_all() or a restart. Both ways pass
 * through end(), which revokes the two keys, so a run must not leave jobs_ without it.
 */
#include "devserver/web/transcoder.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fmt/format.h>

#include "devserver/base/event_log.hpp"

namespace devserver {

struct Transcoder::Running {
  TranscodeJob job;
  RunKeys keys;
  std::unique_ptr<QProcess> process;
};

namespace {

QString rtmp_url(std::string_view media_address, const std::string& app, const std::string& stream,
                 const std::string& key) {
  return QString::fromStdString(
      key.empty() ? fmt::format("rtmp://{}/{}/{}", media_address, app, stream)
                  : fmt::format("rtmp://{}/{}/{}?key={}", media_address, app, stream, key));
}

void end_process(std::unique_ptr<QProcess> process) {
  if (!process) return;
  // Cut the signals first: otherwise the kill would emit finished and call forget() while the
  // caller is still working on the same record.
  process->disconnect();
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    // Blocks the calling thread for up to two seconds for each process.
    process->waitForFinished(2000);
  }
}

}  // namespace

Transcoder::Transcoder(std::string ffmpeg, int max_jobs, EventLog& log,
                       std::function<std::string()> media_address, media::OneTimeKeys& keys)
    : ffmpeg_(std::move(ffmpeg)),
      max_jobs_(max_jobs),
      log_(log),
      media_address_(std::move(media_address)),
      keys_(keys) {}

Transcoder::~Transcoder() { stop_all(); }

std::string Transcoder::program_path() const {
  const QString program = QString::fromStdString(ffmpeg_);
  // A name with a slash is taken as a path and tested as it stands; a bare name is searched for in
  // PATH. An empty result means that there is no usable program.
  if (program.contains('/')) {
    QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? ffmpeg_ : std::string();
  }
  return QStandardPaths::findExecutable(program).toStdString();
}

QStringList Transcoder::arguments(const TranscodeJob& job, std::string_view media_address,
                                  const RunKeys& keys) {
  // The arguments go to the process as a list, without a shell, so names need no quoting. The
  // timeout is in microseconds, 10 seconds here, and stands before "-i" to apply to the input. The
  // "?" in the maps lets a source without video or without audio pass.
  QStringList args = {"-hide_banner", "-nostdin", "-loglevel", "error",
                      // A source that stops sending ends the conversion.
                      "-rw_timeout", "10000000", "-i",
                      rtmp_url(media_address, job.source_app, job.source_stream, keys.play), "-map",
                      "0:v?", "-map", "0:a?"};
  if (job.kind == ConversionKind::transcode) {
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-tune"
         << "zerolatency"
         << "-pix_fmt"
         << "yuv420p"
         << "-g"
         << "50";
  } else {
    args << "-c:v"
         << "copy";
  }
  // Audio is encoded anew for both kinds of conversion; only the video may be copied.
  args << "-c:a"
       << "aac"
       << "-b:a"
       << "96k"
       << "-ar"
       << "44100"
       << "-f"
       << "flv" << rtmp_url(media_address, job.target_app, job.target_stream, keys.publish);
  return args;
}

StartOutcome Transcoder::start(const TranscodeJob& job) {
  const std::string program = program_path();
  if (program.empty()) return StartOutcome::no_ffmpeg;
  const std::string address = media_address_();
  if (address.empty()) return StartOutcome::no_media_port;
  const std::string key = job.target_app + "/" + job.target_stream;
  auto existing = jobs_.find(key);
  const bool restart = existing != jobs_.end();
  // A restart replaces a run and adds none, so it is allowed at the limit. All refusals come
  // before the old run is ended, which leaves it untouched by a failed call.
  if (!restart && static_cast<int>(jobs_.size()) >= max_jobs_) return StartOutcome::too_many;
  if (restart) {
    end(*existing->second);
    jobs_.erase(existing);
  }

  auto running = std::make_unique<Running>();
  running->job = job;
  running->keys = {keys_.mint(job.source_stream, media::KeyUse::play),
                   keys_.mint(job.target_stream, media::KeyUse::publish)};
  running->process = std::make_unique<QProcess>();
  QProcess* process = running->process.get();
  process->setProgram(QString::fromStdString(program));
  process->setArguments(arguments(job, address, running->keys));
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Made without the key, because this text goes to the log.
  const std::string target =
      fmt::format("rtmp://{}/{}/{}", address, job.target_app, job.target_stream);
  QObject::connect(process, &QProcess::finished, process, [this, key, process, target](int code) {
    log_.write("transcode-exit", {target, std::to_string(code)});
    forget(key, process);
  });
  // A process that fails to start never emits finished, so it is cleared up here. Other errors are
  // left alone: after a crash finished still follows.
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [this, key, process](QProcess::ProcessError e) {
                     if (e == QProcess::FailedToStart) forget(key, process);
                   });
  log_.write("transcode",
             {fmt::format("rtmp://{}/{}/{}", address, job.source_app, job.source_stream), target});
  // Filed before the start, since a failure may be signalled from within start() and forget() must
  // then find the record.
  jobs_.emplace(key, std::move(running));
  process->start();
  return restart ? StartOutcome::restarted : StartOutcome::started;
}

void Transcoder::forget(const std::string& key, QProcess* process) {
  auto it = jobs_.find(key);
  // After a restart the same key belongs to a newer process; a late signal of the old one must not
  // remove it.
  if (it == jobs_.end() || it->second->process.get() != process) return;
  // Released later: this runs inside the process's own signal.
  it->second->process.release()->deleteLater();
  // The process pointer is empty by now, so this only revokes the keys.
  end(*it->second);
  jobs_.erase(it);
}

void Transcoder::end(Running& run) {
  end_process(std::move(run.process));
  keys_.revoke(run.keys.play);
  keys_.revoke(run.keys.publish);
}

void Transcoder::stop_reading(const std::vector<std::string>& source_apps,
                              std::string_view stream) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const TranscodeJob& j = it->second->job;
    const bool match =
        j.source_stream == stream &&
        std::find(source_apps.begin(), source_apps.end(), j.source_app) != source_apps.end();
    if (match) {
      end(*it->second);
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void Transcoder::stop_all() {
  // The signals are cut before each kill, so forget() cannot erase from the map during this loop.
  for (auto& [key, running] : jobs_) end(*running);
  jobs_.clear();
}

}  // namespace devserver
