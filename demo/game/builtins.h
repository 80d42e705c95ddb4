// Every builtin of the runtime, in table order: each prototype follows its
// own trap directive, which binds it to the builtin of that number. Builtins
// that take any number of arguments are declared without parameters.
//
// Every argument and result is one 32-bit word: strings, buffers and records
// are addresses in script memory. docs/guide.md describes colours, paths and
// the configuration.

// ---- Script modules and threads
// Runs the script file module in place of the calling function; 0 when it does not load.
#trap
int jump(int module);
// Runs the script file module as a call; its main's result, or 0 when it does not load.
#trap
int call(int module);
// Ends the game: every script thread stops and the window closes without asking.
#trap
int exit();
// jump_buffer: 16 words. 0 now; later the value that longjmp passes.
#trap
int setjmp(int jump_buffer);
// Back to setjmp, which gives value (1 for 0); 0 when the buffer is stale.
#trap
int longjmp(int jump_buffer, int value);
// Runs function(argument) on a new script thread; its index, or -1. stack_size 0: the caller's.
#trap
int thd_begin(int function, int argument, int suspended, int stack_size);
// thread: an index from thd_begin; 0 for a bad one.
#trap
int thd_end(int thread);
#trap
int thd_suspend(int thread);
#trap
int thd_resume(int thread);
#trap
int sleep(int milliseconds);

// ---- Profile files (file 0: the configuration's save file)
// Non-zero on success.
#trap
int ini_seti(int section, int key, int value, int file);
// Non-zero on success; text 0 deletes the key.
#trap
int ini_sets(int section, int key, int text, int file);
// The key's number, or fallback when it is missing.
#trap
int ini_geti(int section, int key, int fallback, int file);
// Bytes copied into buffer.
#trap
int ini_gets(int section, int key, int fallback, int buffer, int buffer_size, int file);

// ---- Palette (colours are 0x00RRGGBB words)
// palette: 256 words; the colour map of every blit into an 8-bit plane.
#trap
int pal_map(int palette);
// Copies count colours of the plane's table into the global palette.
#trap
int pal_load(int plane, int first, int source_index, int count);
#trap
int pal_set(int index, int rgb);
// The global palette's entry.
#trap
int pal_get(int index);
// 0 for first above 255.
#trap
int pal_sets(int first, int count, int colours);
#trap
int pal_gets(int first, int count, int colours);
// Puts the global palette in force: index colours, text, 8-bit pages.
#trap
int pal_change();
// 0x00RRGGBB of the pixel; 0 outside the plane.
#trap
int getpixel(int plane, int x, int y);
#trap
int rgbtohsv(int rgb);
#trap
int hsvtorgb(int hsv);

// ---- Planes: ids 0 to 1023; plane 0 is the screen page at start. A rect is the
// address of four ints (left, top, right, bottom; right and bottom exclusive)
// or 0 for the whole plane; a blend is the address of a 12-byte blend record or 0
// Every drawing into the plane stays inside rect.
#trap
int gclip(int plane, int rect);
// Frees every plane.
#trap
int ginit();
// plane: an id, or the address of an int that receives a free id; 0 on failure.
#trap
int galloc(int plane, int width, int height, int depth);
#trap
int gfree(int plane);
// PNG for .png, JPEG for .jpg, else BMP; plane as for galloc; 0 on failure.
#trap
int gload(int plane, int path);
// PNG for .png, JPEG for .jpg, else BMP; 0 on failure.
#trap
int gsave(int path, int plane, int rect);
// Draws src_rect of src_plane at (x, y).
#trap
int gcopy(int dst_plane, int x, int y, int src_plane, int src_rect, int blend);
// Scales src_rect into dst_rect, turned by angle (2048 a turn), nearest pixel.
#trap
int gblit(int dst_plane, int dst_rect, int src_plane, int src_rect, int blend, int angle);
// As gblit, bilinear.
#trap
int gblita(int dst_plane, int dst_rect, int src_plane, int src_rect, int blend, int angle);
// pixel: raw for the depth (8 bits: a palette index; else 0x00RRGGBB).
#trap
int gclear(int plane, int rect, int pixel);
#trap
int gfill(int plane, int x, int y, int width, int height, int alpha_colour);
#trap
int gline(int plane, int x0, int y0, int x1, int y1, int alpha_colour);
// points: count pairs of ints (x, y).
#trap
int gpoly(int plane, int points, int count, int alpha_colour);
// The mask (alpha or rule) plane that masked blends read.
#trap
int gattach(int plane, int mask_plane);
#trap
int gdetach(int plane);
// The colour table of a plane of 8 bits or fewer; plane -1: the global palette.
#trap
int ggetpal(int plane, int first, int count, int colours);
// As ggetpal, the other way.
#trap
int gsetpal(int plane, int first, int count, int colours);
// info: width, height, depth, top row address, row step, colour table address.
#trap
int ginfo(int plane, int info);
// Applies a difference-patch file at (x, y).
#trap
int dload(int plane, int x, int y, int path, int rect);
// Applies a difference patch held in memory.
#trap
int dcopy(int plane, int x, int y, int patch, int rect);

// ---- 3-D models (float arguments travel as their bits)
// The plane's texture handle; 0 for an empty slot.
#trap
int p3d_tex(int plane);
#trap
int p3d_init(int plane, int projection, int near_limit, int spare);
#trap
int p3d_uninit();
// A model handle, or 0.
#trap
int p3d_load(int path);
#trap
int p3d_free(int model);
#trap
int p3d_clear();
// position, angles: three floats each (radians).
#trap
int p3d_view(int position, int angles);
#trap
int p3d_env(int ambient0, int ambient1, int ambient2);
#trap
int p3d_light(int light, int a, int b, int c);
#trap
int p3d_material(int model, int material, int appearance);
#trap
int p3d_setobj(int model, int position, int angles);
#trap
int p3d_render();

// ---- Sprites: layers 0 to 31; a layer_mask has a bit per layer (-1: all)
// Sets the flags word of new sprites; the previous one.
#trap
int sp_flag(int flags);
#trap
int sp_init(int layer_mask);
// The plane sp_draw repaints from (1024 or more: none); the previous id.
#trap
int sp_setbg(int plane);
#trap
int sp_getbg();
#trap
int sp_redraw(int layer_mask);
// The sprite record's address (a spare record that is never drawn when none is free).
#trap
int sp_set(int layer, int kind, int x, int y, int plane, int src_rect, int blend);
#trap
int sp_reset(int sprite);
#trap
int sp_link(int parent, int child);
#trap
int sp_unlink(int sprite);
// Redraws changed sprites on the active page; changed (a rect or 0) gets the area drawn.
#trap
int sp_draw(int layer_mask, int changed);
#trap
int sp_bgorg(int x, int y);
#trap
int sp_org(int layer_mask, int x, int y);
#trap
int sp_sort(int layer_mask, int sort_flags);
#trap
int sp_rect(int sprite, int rect);
#trap
int hit_init(int group_mask);
// The hit area's address, or 0.
#trap
int hit_set(int group, int test_mask, int sprite, int rect, int user_value);
#trap
int hit_reset(int area);
// The first area that overlaps area, or 0.
#trap
int hit_check(int area);
// The first area that overlaps rect, or 0.
#trap
int hit_rect(int rect, int group_mask);
// The first area that holds the point, or 0.
#trap
int hit_point(int x, int y, int group_mask);

// ---- Pages and text
// No effect; 1.
#trap
int setorg(int x, int y);
// The page that update shows; 0 for an empty slot.
#trap
int vpage(int plane);
// The page that sp_draw paints.
#trap
int apage(int plane);
// Shows rect of the view page (0: all); 0 when nothing was shown.
#trap
int update(int rect);
// names: 32-byte entries; the number written.
#trap
int font_list(int names, int max_count);
// Font slot 0 to 31 of the calling thread.
#trap
int font_use(int slot);
// settings: 48 bytes: face[32], height, escapement, style, weight.
#trap
int font_set(int slot, int settings);
#trap
int font_get(int slot, int settings);
// colours: text palette index | background index << 8 | 1 << 30 opaque.
#trap
int gtext(int plane, int x, int y, int colours, int text);
// gtextf(plane, x, y, colours, format, ...): formats, then as gtext.
#trap
int gtextf();
// Empties the dirty-rectangle list.
#trap
int drt_init();
// Adds rect to the list.
#trap
int drt_set(int rect);
// Copies the listed rectangles, then empties the list.
#trap
int drt_copy(int dst_plane, int x, int y, int src_plane, int src_rect);

// ---- MIDI music (volume 0 to 100)
#trap
int midi_load(int path);
#trap
int midi_free();
#trap
int midi_play(int unused);
#trap
int midi_stop(int unused);
#trap
int midi_pause();
#trap
int midi_replay();
#trap
int midi_setvol(int volume);
#trap
int midi_getvol();
#trap
int midi_isplay();
// Milliseconds.
#trap
int midi_getpos();
#trap
int midi_repeat(int on);

// ---- Sound channels 0 to 63 (channel -1: the master volume and pan); 1 or 0
// Loads the whole sound.
#trap
int snd_load(int channel, int path);
// Streams the sound from its file.
#trap
int snd_loads(int channel, int path);
#trap
int snd_free(int channel);
#trap
int snd_play(int channel, int loop);
#trap
int snd_stop(int channel);
#trap
int snd_pause(int channel);
#trap
int snd_replay(int channel);
// volume 0 to 100.
#trap
int snd_setvol(int channel, int volume);
#trap
int snd_getvol(int channel);
// pan -100 (left) to 100 (right).
#trap
int snd_setpan(int channel, int pan);
#trap
int snd_getpan(int channel);
#trap
int snd_setfreq(int channel, int hertz);
// Hertz, or 0.
#trap
int snd_getfreq(int channel);
#trap
int snd_isplay(int channel);
// Where a streamed sound loops back to.
#trap
int snd_setloop(int channel, int milliseconds);
#trap
int snd_setpos(int channel, int milliseconds);
// Milliseconds; 0 when not playing.
#trap
int snd_getpos(int channel);
// Milliseconds of a streamed sound; 0 otherwise.
#trap
int snd_getlen(int channel);
// The sound's comment; buffer: 256 bytes.
#trap
int snd_gettext(int channel, int buffer);
#trap
int snd_setmargin(int milliseconds);
// Effects: params is the effect's parameter block, or 0 to remove it;
#trap
int snd_setchorus(int channel, int params);
// they take hold at the next snd_play.
#trap
int snd_setcompressor(int channel, int params);
#trap
int snd_setdistortion(int channel, int params);
#trap
int snd_setecho(int channel, int params);
#trap
int snd_setflanger(int channel, int params);
#trap
int snd_setgargle(int channel, int params);
#trap
int snd_setparameq(int channel, int params);
#trap
int snd_setreverb(int channel, int params);

// ---- CD audio
#trap
int cd_play(int track, int fade_in_ms);
#trap
int cd_stop(int fade_out_ms);
#trap
int cd_pause();
#trap
int cd_replay();
#trap
int cd_setvol(int volume);
#trap
int cd_getvol();
#trap
int cd_isplay();
// Seconds.
#trap
int cd_getpos(int kind);
// Seconds.
#trap
int cd_getlen(int track);
// The previous mode.
#trap
int cd_repeat(int mode);
#trap
int cd_eject();

// ---- Movies
#trap
int media_open(int path);
#trap
int media_close();
#trap
int media_play();
#trap
int media_stop();
#trap
int media_pause();
#trap
int media_replay();
#trap
int media_isplay();
#trap
int media_repeat(int on);
#trap
int media_size(int rect);
#trap
int media_setvol(int volume);

// ---- Input, counters and time
// keys: 256 bytes by virtual-key code, bit 7 while down; 0 while the window is inactive.
#trap
int getkey(int keys);
// report: x, y (-1000 to 1000), buttons; 0 when there is none.
#trap
int getjoy(int joystick, int report);
// report: dx, dy, wheel, buttons.
#trap
int getmouse(int report);
// report: x, y, wheel, buttons (4 ints; 0: none).
#trap
int getpoint(int report);
// 0 hides the cursor, 1 shows the arrow; 0 for other values.
#trap
int cur_set(int visible);
// Keeps the cursor inside rect (0: free).
#trap
int cur_clip(int rect);
#trap
int cur_setpos(int x, int y);
// Milliseconds on counter 0 to 255.
#trap
int getcount(int counter);
#trap
int setcount(int counter, int value);
// time: 8 shorts: year, month, weekday, day, hour, minute, second, ms.
#trap
int gettime(int time);
// Called once a frame: the calls made in the previous second.
#trap
int fps();

// ---- Regular expressions
// The compiled pattern, or 0.
#trap
int reg_new(int pattern);
#trap
int reg_free(int regex);
// Offset of the match, -1 for none, below -1 on error; match: 0 or from match_new.
#trap
int reg_search(int regex, int subject, int length, int start, int range, int match);
// Length of the match at offset, -1 for none.
#trap
int reg_match(int regex, int subject, int length, int offset, int match);
// A match-region record, or 0.
#trap
int match_new();
#trap
int match_free(int match);
#trap
int match_clear(int match);

// ---- Packed files (handles 1 to 16)
// Writes data as an LZW-compressed file; 1 when whole.
#trap
int pack_save(int path, int data, int size);
// A handle, or 0.
#trap
int pack_open(int path);
#trap
int pack_close(int handle);
// Bytes read, or -1.
#trap
int pack_read(int handle, int buffer, int count);
// method 0 start, 1 current, 2 end; the new position, or -1.
#trap
int pack_seek(int handle, int distance, int method);
// Bytes, or -1.
#trap
int pack_size(int handle);

// ---- Streams and memory
// A stream, or 0.
#trap
int fopen(int path, int mode);
#trap
int fclose(int stream);
// Items read.
#trap
int fread(int buffer, int item_size, int count, int stream);
// Items written.
#trap
int fwrite(int buffer, int item_size, int count, int stream);
// 0 on success.
#trap
int fseek(int stream, int offset, int origin);
// The position, or -1.
#trap
int ftell(int stream);
// buffer, or 0 at the end.
#trap
int fgets(int buffer, int size, int stream);
// -1 on error.
#trap
int fputs(int text, int stream);
// Binds buffer to the file (read now, written back when the run ends); 1 when read.
#trap
int sysfile(int path, int buffer, int size);
// 0 reads the bound file again, any other value writes it; 1 or 0.
#trap
int sysio(int write);
// A new block (free it with free) holding the file's bytes, or 0. size 0: all.
#trap
int mload(int path, int offset, int size);
// A block, or 0.
#trap
int malloc(int size);
// The new block, or 0.
#trap
int realloc(int block, int size);
#trap
int free(int block);
#trap
int memcpy(int dst, int src, int count);
#trap
int memmove(int dst, int src, int count);
#trap
int memset(int dst, int byte, int count);
// -1, 0 or 1 (bytes unsigned).
#trap
int memcmp(int a, int b, int count);
#trap
int memswap(int a, int b, int count);

// ---- Numbers. Float arguments and results travel as their single-precision bits
// in these int words. Angles of tsin, tcos and tatan: 2048 steps a turn
// seed 0: from the clock.
#trap
int srand(int seed);
// 0 to 2147483647.
#trap
int rand();
#trap
int abs(int value);
#trap
int sgn(int value);
// 16.16 fixed point.
#trap
int tsin(int angle);
// 16.16 fixed point.
#trap
int tcos(int angle);
// The direction of (x, y), 0 to 2047.
#trap
int tatan(int x, int y);
// A float from 0 up to 1.
#trap
int random();
#trap
int fabs(int x);
#trap
int sqrt(int x);
#trap
int pow(int x, int y);
// Natural logarithm.
#trap
int log(int x);
#trap
int exp(int x);
#trap
int floor(int x);
#trap
int ceil(int x);
// Radians.
#trap
int sin(int x);
#trap
int cos(int x);
#trap
int tan(int x);
#trap
int asin(int x);
#trap
int acos(int x);
#trap
int atan(int x);
// Writes value with "%f".
#trap
int ftoa(int buffer, int value);
// Quadratic Bezier through a, b, c at t.
#trap
int bezier(int a, int b, int c, int t);
// The quadratic through (0, a), (0.5, b), (1, c) at t.
#trap
int neville(int a, int b, int c, int t);
#trap
int linear(int a, int b, int t);
// Key frames: an array of (x, y) keys sorted by x.
#trap
int kf_setkey(int key, int x, int y);
#trap
int kf_calc(int keys, int count);
// The interval that holds x, or -1.
#trap
int kf_getindex(int keys, int count, int x);
// The value at x by interpolation type.
#trap
int kf_getkey(int keys, int count, int x, int type);

// ---- Files and rectangles
// A search handle, or -1 when nothing matches.
#trap
int find_first(int pattern, int find_data);
// 0 when no more files match.
#trap
int find_next(int search, int find_data);
#trap
int find_close(int search);
#trap
int rc_empty(int rect);
#trap
int rc_set(int rect, int left, int top, int right, int bottom);
#trap
int rc_setwh(int rect, int x, int y, int width, int height);
#trap
int rc_copy(int dst, int src);
#trap
int rc_move(int rect, int dx, int dy);
// Non-zero when a and b overlap.
#trap
int rc_intersect(int dst, int a, int b);
#trap
int rc_union(int dst, int a, int b);
#trap
int rc_inflate(int rect, int dx, int dy);
// Non-zero when the point lies inside.
#trap
int rc_in(int rect, int x, int y);
// Non-zero when rect is empty.
#trap
int rc_check(int rect);

// ---- Strings (code page 932: a double-byte character counts as one where it says)
// Bytes.
#trap
int strlen(int s);
// Characters.
#trap
int strclen(int s);
#trap
int strcpy(int dst, int src);
#trap
int strncpy(int dst, int src, int n);
#trap
int strcat(int dst, int src);
// -1, 0 or 1.
#trap
int strcmp(int a, int b);
// As strcmp, ignoring case.
#trap
int strcmpi(int a, int b);
#trap
int strlwr(int s);
#trap
int strupr(int s);
// c above 255: a double-byte character. Its address, or 0.
#trap
int strchr(int s, int c);
// s 0: go on. The next token, or 0.
#trap
int strtok(int s, int delimiters);
#trap
int strcspn(int s, int set);
#trap
int strspn(int s, int set);
// Its address, or 0.
#trap
int strstr(int s, int part);
// Its address, or 0.
#trap
int strpbrk(int s, int set);
// A new block (free it with free), or 0.
#trap
int strdup(int s);
// A new block, or 0.
#trap
int strndup(int s, int n);
// end: the address of an int for the end pointer, or 0.
#trap
int strtol(int s, int end, int base);
#trap
int strtoul(int s, int end, int base);
// A float.
#trap
int strtof(int s, int end);
// sprintf(buffer, format, ...): bytes written.
#trap
int sprintf();
// Any of the four parts may be 0.
#trap
int splitpath(int path, int drive, int dir, int name, int ext);
#trap
int makepath(int path, int drive, int dir, int name, int ext);
#trap
int hash32(int s);

// ---- Folders, files and the desktop
// folder: a special-folder id; the length written (ends in \), or 0.
#trap
int dir_getpath(int folder, int buffer);
// The length written (ends in \), or 0.
#trap
int dir_getcur(int buffer);
#trap
int dir_setcur(int path);
#trap
int dir_create(int path);
#trap
int dir_delete(int path);
#trap
int file_copy(int src, int dst, int fail_if_exists);
#trap
int file_move(int src, int dst);
#trap
int file_delete(int path);
// Bytes of the first match (wildcards allowed), or 0.
#trap
int file_size(int path);
// 1 when some file matches (wildcards allowed).
#trap
int file_check(int path);
// -1 for a missing file.
#trap
int file_getattr(int path);
#trap
int file_setattr(int path, int attributes);
// Each a time record as gettime fills, or 0; 1 or 0.
#trap
int file_gettime(int path, int created, int accessed, int written);
#trap
int file_settime(int path, int created, int accessed, int written);
// No effect; 1.
#trap
int wallpaper(int path, int style);
// 1 when it started.
#trap
int shell(int verb, int file, int parameters);
// 1 when the program started.
#trap
int exec(int command);
// A system value by name ("width", "fullscreen", ...); 0 for an unknown name.
#trap
int getsystem(int name);
#trap
int setsystem(int name, int value);
// The id of the button pressed.
#trap
int mbox(int type, int title, int text);
// The window title.
#trap
int caption(int text);

// ---- Image filters (key: a colour value, or negative for none)
// quad: four corners, eight ints.
#trap
int freemap(int dst_plane, int quad, int src_plane, int src_rect, int key);
#trap
int smooth(int dst_plane, int dst_rect, int src_plane, int src_rect, int key);
#trap
int rotate(int dst_plane, int dst_rect, int src_plane, int src_rect, int angle, int key);
#trap
int tiled(int dst_plane, int dst_rect, int src_plane, int src_rect, int angle, int zoom);
#trap
int scroll(int plane, int rect, int dx, int dy);
#trap
int noise(int plane, int rect, int strength);
#trap
int slice(int plane, int rect, int amount);
#trap
int gradation(int dst_plane, int x, int y, int src_plane, int src_rect);
#trap
int mosaic(int dst_plane, int x, int y, int src_plane, int src_rect, int block_width, int block_height);
#trap
int monotone(int plane, int rect, int dark, int light);
// radius < 0: vertical.
#trap
int blur(int dst_plane, int x, int y, int src_plane, int src_rect, int radius);
#trap
int fire(int plane, int rect);

// ---- Warp effects (slots 0 to 7)
// The effect record's address, or 0.
#trap
int ef_init(int slot, int dst_plane, int dst_rect, int src_plane, int src_rect);
#trap
int ef_free(int slot);
// Renders the effect.
#trap
int ef_copy(int slot);
#trap
int ef_info(int slot, int info);
// scale: 16.16.
#trap
int ef_rotate(int slot, int cx, int cy, int scale, int angle);
#trap
int ef_land(int slot, int scale, int angle_b, int angle_c);
#trap
int ef_ball(int slot, int scale, int angle_b, int angle_c);
#trap
int ef_whirl(int slot, int strength);
#trap
int ef_raster(int slot, int phase, int wavelength, int amplitude);
#trap
int ef_blob(int slot, int x, int y, int radius, int height);
#trap
int ef_water(int slot);

// ---- Typed characters
// Empties the typed-character queue.
#trap
int key_init();
// The next typed character, or 0.
#trap
int key_get();

// ---- Network
// host 0: a server.
#trap
int net_open(int host, int port);
#trap
int net_close();
// Bytes accepted, or -1.
#trap
int net_send(int client, int data, int length);
// Bytes delivered, or -1.
#trap
int net_recv(int client, int buffer, int length);
#trap
int net_state();

// ---- Checksums and shared libraries
#trap
int crc16(int data, int length);
#trap
int crc32(int data, int length);
// A handle 0 to 255, or -1.
#trap
int dll_load(int path);
#trap
int dll_unload(int handle);
// A function handle, or 0.
#trap
int dll_proc(int handle, int name);
// dll_call(function, ...): the function's result, or 0.
#trap
int dll_call();

// ---- Debug Output window (F8 with [General] DebugMode=1)
// 1, or 0 when there is no window.
#trap
int log_clear();
// log_out(format, ...): 1, or 0 when there is no window.
#trap
int log_out();
