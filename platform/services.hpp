#pragma once
// Every outside service the controller uses, handed to App by the composition root.
// A pointer may be null where the platform has no such service (noted per field).

namespace vexa::platform {

class Clock;
class TimerService;
class EventQueue;
class HttpService;
class RecordStore;
class CredentialStore;
class OsInfo;
class KeepAwake;
class NetworkInfo;
class Lifecycle;
class ListDialog;
class Clipboard;
class LinkOpener;
class WebViewFactory;
class PositionSensor;
class RtmpService;     // platform/rtmp.hpp
class CaptureService;  // platform/capture.hpp
class VideoSurfaces;   // platform/video_surface.hpp
class DeviceNames;     // platform/devices.hpp
class LocalRecording;  // platform/recording.hpp

struct Services {
  Clock* clock = nullptr;
  TimerService* timers = nullptr;
  EventQueue* events = nullptr;
  HttpService* http = nullptr;
  RecordStore* record = nullptr;
  CredentialStore* credentials = nullptr;
  OsInfo* os = nullptr;
  KeepAwake* keep_awake = nullptr;
  NetworkInfo* network = nullptr;  // null: the platform offers no interface list
  Lifecycle* lifecycle = nullptr;
  ListDialog* list_dialog = nullptr;
  Clipboard* clipboard = nullptr;
  LinkOpener* links = nullptr;
  WebViewFactory* web_views = nullptr;
  PositionSensor* position = nullptr;
  RtmpService* rtmp = nullptr;
  CaptureService* capture = nullptr;
  VideoSurfaces* surfaces = nullptr;
  DeviceNames* devices = nullptr;       // null: no camera or microphone is listed
  LocalRecording* recording = nullptr;  // null: broadcasts are not recorded
};

}  // namespace vexa::platform
