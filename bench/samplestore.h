#pragma once

#include <QtGlobal>

#include <array>
#include <mutex>

namespace bench {

// The program's 256 samples: "Plotter" writes them on the link's thread as its values come,
// a data file's load and save take and give them whole, and the "[Dat]" waveform sends them
// as they are when its turn comes on the link. Any thread; each call under one lock.
class SampleStore {
  public:
    using Samples = std::array<quint8, 256>;

    Samples Get() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }
    void Set(const Samples& samples) {
        const std::lock_guard lock(mutex_);
        samples_ = samples;
    }
    void SetOne(int index, quint8 value) {
        const std::lock_guard lock(mutex_);
        samples_.at(static_cast<std::size_t>(index)) = value;
    }

  private:
    mutable std::mutex mutex_;
    Samples samples_{};
};

}  // namespace bench
