// Headless capture: a run without a window or an audio device that writes presented frames as PNG
// files and the mixed sound as a WAV file. It also plays --input-script, headless or not.
//
// The host configures it from the command line, asks it for input and gives it sound every frame,
// and finishes it at the end; the presenter reads back the frames that it wants. Frames count from
// 1. Any error is printed and sets the failed flag, which ends the run with exit code 3.
#pragma once

#include <cstdint>
#include <span>

#include "video/renderer.h"

struct HostArgs;

// True when frames or sound were asked for, even if setting them up has failed. `args` may be null.
bool HeadlessCapture_Configure(const HostArgs* args);
void HeadlessCapture_Finish();

bool HeadlessCapture_Enabled();
bool HeadlessCapture_Failed();
int HeadlessCapture_ExitFrame();  // 0: none

// --- Pictures

// Without OpenGL, a capture runs on SDL's dummy video driver.
void HeadlessCapture_SelectVideoDriver(bool opengl);
// The size of the pictures, which the window takes too. Either pointer may be null.
void HeadlessCapture_OutputSize(int* width, int* height);
bool HeadlessCapture_FrameWanted(uint32_t frame);

// Writes a wanted frame: the ARGB picture, scaled into `target` (empty: all) of a black canvas.
// `pixels` is the top row and `pitch` is negative for bottom-up storage. Null pixels are a failure.
void HeadlessCapture_Present(const void* pixels, int pitch, int width, int height, Viewport target,
                             uint32_t frame);

// --- Sound

constexpr int HeadlessCapture_AudioRate() { return 48000; }
inline bool HeadlessCapture_AudioEnabled() { return HeadlessCapture_Enabled(); }
// The stereo frames that belong to a video frame: 798 or 799.
int HeadlessCapture_AudioFramesFor(uint32_t frame);
// Interleaved stereo.
void HeadlessCapture_Audio(std::span<const int16_t> samples, uint32_t frame);

// --- Input

bool HeadlessCapture_HasInput();
uint16_t HeadlessCapture_Pad(int port, uint32_t frame);
// Ports 0 and 1, in bits 0-11 and 12-23.
uint32_t HeadlessCapture_InputWord(uint32_t frame);
