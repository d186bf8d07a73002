/*
 * Wires one preview's decoder, encoder and output buffer together. The decoder writes PCM into
 * pcm_, the encoder pulls it through Input, and the encoder appends MP3 to the buffer through
 * Stream. RequestEnd and MakeBuffer share endRequested_ and bufferMutex_, so an end requested
 * before the buffer exists still wakes it.
 */
#include "preview/PreviewStream.hpp"

namespace zd {

PreviewStream::PreviewStream(std::string login)
    : login_(std::move(login)), decoder_(std::make_unique<TWinampIn>(pcm_)), encoder_(std::make_unique<TMP3Out>())
{
    encoder_->SuspendWhenIdle = true;
    encoder_->Quality = 3;
    encoder_->Input = decoder_.get();
}

PreviewStream::~PreviewStream()
{
    // The encoder holds raw pointers to the decoder and the buffer, so it is destroyed first.
    encoder_.reset();
    decoder_.reset();
}

void PreviewStream::MakeBuffer(std::size_t capacity)
{
    auto buffer = std::make_unique<PreviewBuffer>(capacity);
    std::lock_guard lock(bufferMutex_);
    buffer_ = std::move(buffer);
    // An end requested before this buffer existed is passed on to it, so its writer does not wait.
    if (endRequested_.load())
        buffer_->Wake();
    encoder_->Stream = buffer_.get();
}

void PreviewStream::RequestEnd() noexcept
{
    // The flag is set before the lock is taken, so either MakeBuffer sees it or this call sees the
    // buffer.
    endRequested_ = true;
    std::lock_guard lock(bufferMutex_);
    if (buffer_)
        buffer_->Wake();
}

void PreviewStream::FreeEncoder()
{
    encoder_.reset();
}

void PreviewStream::FreeDecoder()
{
    // The encoder's Input pointer is cleared before the decoder it points to is destroyed, and the
    // same holds for Stream in FreeBuffer.
    if (encoder_)
        encoder_->Input = nullptr;
    decoder_.reset();
}

void PreviewStream::FreeBuffer()
{
    if (encoder_)
        encoder_->Stream = nullptr;
    std::lock_guard lock(bufferMutex_);
    buffer_.reset();
}

} // namespace zd
