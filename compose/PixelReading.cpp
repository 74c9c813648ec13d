#include "PixelReading.h"

PixelReading::PixelReading(std::string path, const PictureFormat& format, ShownPicture shown,
                           const ReadLimits& limits, std::function<void()> onFinished)
    : FThread([this, path = std::move(path), &format, shown = std::move(shown), limits,
               onFinished = std::move(onFinished)](std::stop_token stop) {
          try {
              FRecord = std::make_unique<PixelRecord>(path, format, shown, limits, stop);
          } catch (const ReadingStopped&) {
              return;
          } catch (const std::exception& failure) {
              FFailure = failure.what();
          }
          FFinished.store(true, std::memory_order_release);
          if (onFinished)
              onFinished();
      })
{
}

PixelReading::~PixelReading()
{
    FThread.request_stop();
}
