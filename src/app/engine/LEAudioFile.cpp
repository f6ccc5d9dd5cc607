/*
 * Decodes an audio file into two separate float channels and describes them as two one-channel
 * buffers. The buffers point into the object's own planes, so they hold only while those planes
 * are neither resized nor freed.
 */
#include "app/engine/LEAudioFile.h"

#include "platform/media/AudioFileReader.h"

namespace qv {

std::shared_ptr<LEAudioFile> LEAudioFile::initWithAudioFile(const std::string& path, uint32_t length) {
    std::shared_ptr<LEAudioFile> file(new LEAudioFile());
    file->expectedLength_ = length;
    DecodedAudio decoded = AudioFileReader::read(path, length);
    file->audioDesc_.sampleRate = decoded.sampleRate;
    file->planes_[0] = std::move(decoded.left);
    file->planes_[1] = std::move(decoded.right);
    const size_t frames = file->planes_[0].size();
    file->playableSample_ = static_cast<uint32_t>(frames);
    for (int i = 0; i < 2; ++i) {
        // The left channel sets the length and the right is cut or zero-filled to match. The
        // resize comes before data() is read, as it may move the samples.
        file->planes_[i].resize(frames);
        file->audioData_.buffers[i].numberChannels = 1;
        file->audioData_.buffers[i].dataByteSize = static_cast<uint32_t>(frames * sizeof(float));
        file->audioData_.buffers[i].data = file->planes_[i].data();
    }
    return file;
}

}  // namespace qv
