/* The tune player: background music for games, played from .pttune tune files (a text format;
 * see docs/tune-format.md) by a small synthesiser, through the platform's audio output.
 *
 * Seven calls. A program calls pxtone_Ready once, then for each piece of music
 * pxtone_Tune_Load, pxtone_Tune_SetVolume and pxtone_Tune_Start; pxtone_Tune_Stop and
 * pxtone_Tune_Release when it is done with it; and pxtone_Release at the end, before the engine
 * shuts down. Any other order is safe too: a call before pxtone_Ready or after pxtone_Release
 * does nothing and returns -1, and releasing a tune or the player while a tune plays stops it.
 *
 * Every call returns 0 on success and -1 on failure. Failures also write a line to standard
 * error starting with "tuneplayer: " (a tune that cannot be loaded says which line is wrong and
 * why); a failed load leaves no tune loaded, so the player stays silent.
 *
 * The calls are for one thread (the program's main thread); the sound itself is made on the
 * audio output's thread. */
#ifndef TUNEPLAYER_TUNEPLAYER_H
#define TUNEPLAYER_TUNEPLAYER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the player and opens its audio stream.
 *   window          the program's main window; not needed by this player, may be null
 *   channels        1 (mono) or 2 (stereo)
 *   sample_rate     frames per second, 8000 to 192000
 *   bits            8, 16, or 32 (float samples)
 *   buffer_seconds  how much sound the audio device holds ahead (0.01 to 2; 0 for its default)
 *   loop            non-zero: a tune goes on from its loop point when it reaches its end (tunes
 *                   written with "loop off" still play once); 0: every tune plays once
 *   reserved        pass 0
 * Fails when already started or for a value outside these ranges. */
int pxtone_Ready(void* window, int channels, int sample_rate, int bits, float buffer_seconds,
                 int loop, int reserved);
/* Stops the sound, closes the stream and forgets the tune. */
int pxtone_Release(void);

/* Loads a tune, replacing the one loaded before (which stops). With `data` null the tune is read
 * from the file `path` (Windows-932, relative to the current folder); otherwise from the `size`
 * bytes at `data`, and `path` only names it in messages (may be null). On failure no tune is
 * loaded. */
int pxtone_Tune_Load(const void* data, int size, const char* path);
/* Stops the loaded tune (fading it out) and forgets it. */
int pxtone_Tune_Release(void);
/* Plays the loaded tune from `start_sample` (0: its start), fading in over `fade_in_ms`
 * milliseconds (0: at once). A tune already playing starts again. */
int pxtone_Tune_Start(int start_sample, int fade_in_ms);
/* Stops playing, with a fade of a few milliseconds so that it does not click. */
int pxtone_Tune_Stop(void);
/* The factor the tune's sound is scaled by: 1 as written, 0.25 a quarter of it (0 to 16). A
 * change while the tune plays glides over 20 ms. Kept across loads. */
int pxtone_Tune_SetVolume(float volume);

#ifdef __cplusplus
}
#endif

#endif /* TUNEPLAYER_TUNEPLAYER_H */
