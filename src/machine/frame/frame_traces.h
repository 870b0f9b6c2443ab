// A developer's records of whole frames. Each does nothing unless its switch is set.
#pragma once

// KORVANE_WRAM_TRACE_FILE, KORVANE_APURAM_TRACE_FILE and KORVANE_DSPREG_TRACE_FILE: a JSON line for
// every byte that has changed since the last frame.
void byte_traces_note_frame();

// KORVANE_DSPOUT: the S-DSP's output as raw 16-bit little-endian stereo. A capture with a gap in it
// would mislead, so any failure ends the process.
void dsp_capture_begin_frame();
void dsp_capture_end_frame();

// KORVANE_FPS: a line every second.
void fps_line_note_frame();
