// Every builtin of the runtime, in table order: each prototype follows its
// own trap directive, which binds it to the builtin of that number. Builtins
// that take any number of arguments are declared without parameters.

#trap
int jump(int a0);
#trap
int call(int a0);
#trap
int exit();
#trap
int setjmp(int a0);
#trap
int longjmp(int a0, int a1);
#trap
int thd_begin(int a0, int a1, int a2, int a3);
#trap
int thd_end(int a0);
#trap
int thd_suspend(int a0);
#trap
int thd_resume(int a0);
#trap
int sleep(int a0);
#trap
int ini_seti(int a0, int a1, int a2, int a3);
#trap
int ini_sets(int a0, int a1, int a2, int a3);
#trap
int ini_geti(int a0, int a1, int a2, int a3);
#trap
int ini_gets(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int pal_map(int a0);
#trap
int pal_load(int a0, int a1, int a2, int a3);
#trap
int pal_set(int a0, int a1);
#trap
int pal_get(int a0);
#trap
int pal_sets(int a0, int a1, int a2);
#trap
int pal_gets(int a0, int a1, int a2);
#trap
int pal_change();
#trap
int getpixel(int a0, int a1, int a2);
#trap
int rgbtohsv(int a0);
#trap
int hsvtorgb(int a0);
#trap
int gclip(int a0, int a1);
#trap
int ginit();
#trap
int galloc(int a0, int a1, int a2, int a3);
#trap
int gfree(int a0);
#trap
int gload(int a0, int a1);
#trap
int gsave(int a0, int a1, int a2);
#trap
int gcopy(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int gblit(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int gblita(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int gclear(int a0, int a1, int a2);
#trap
int gfill(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int gline(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int gpoly(int a0, int a1, int a2, int a3);
#trap
int gattach(int a0, int a1);
#trap
int gdetach(int a0);
#trap
int ggetpal(int a0, int a1, int a2, int a3);
#trap
int gsetpal(int a0, int a1, int a2, int a3);
#trap
int ginfo(int a0, int a1);
#trap
int dload(int a0, int a1, int a2, int a3, int a4);
#trap
int dcopy(int a0, int a1, int a2, int a3, int a4);
#trap
int p3d_tex(int a0);
#trap
int p3d_init(int a0, int a1, int a2, int a3);
#trap
int p3d_uninit();
#trap
int p3d_load(int a0);
#trap
int p3d_free(int a0);
#trap
int p3d_clear();
#trap
int p3d_view(int a0, int a1);
#trap
int p3d_env(int a0, int a1, int a2);
#trap
int p3d_light(int a0, int a1, int a2, int a3);
#trap
int p3d_material(int a0, int a1, int a2);
#trap
int p3d_setobj(int a0, int a1, int a2);
#trap
int p3d_render();
#trap
int sp_flag(int a0);
#trap
int sp_init(int a0);
#trap
int sp_setbg(int a0);
#trap
int sp_getbg();
#trap
int sp_redraw(int a0);
#trap
int sp_set(int a0, int a1, int a2, int a3, int a4, int a5, int a6);
#trap
int sp_reset(int a0);
#trap
int sp_link(int a0, int a1);
#trap
int sp_unlink(int a0);
#trap
int sp_draw(int a0, int a1);
#trap
int sp_bgorg(int a0, int a1);
#trap
int sp_org(int a0, int a1, int a2);
#trap
int sp_sort(int a0, int a1);
#trap
int sp_rect(int a0, int a1);
#trap
int hit_init(int a0);
#trap
int hit_set(int a0, int a1, int a2, int a3, int a4);
#trap
int hit_reset(int a0);
#trap
int hit_check(int a0);
#trap
int hit_rect(int a0, int a1);
#trap
int hit_point(int a0, int a1, int a2);
#trap
int setorg(int a0, int a1);
#trap
int vpage(int a0);
#trap
int apage(int a0);
#trap
int update(int a0);
#trap
int font_list(int a0, int a1);
#trap
int font_use(int a0);
#trap
int font_set(int a0, int a1);
#trap
int font_get(int a0, int a1);
#trap
int gtext(int a0, int a1, int a2, int a3, int a4);
#trap
int gtextf();
#trap
int drt_init();
#trap
int drt_set(int a0);
#trap
int drt_copy(int a0, int a1, int a2, int a3, int a4);
#trap
int midi_load(int a0);
#trap
int midi_free();
#trap
int midi_play(int a0);
#trap
int midi_stop(int a0);
#trap
int midi_pause();
#trap
int midi_replay();
#trap
int midi_setvol(int a0);
#trap
int midi_getvol();
#trap
int midi_isplay();
#trap
int midi_getpos();
#trap
int midi_repeat(int a0);
#trap
int snd_load(int a0, int a1);
#trap
int snd_loads(int a0, int a1);
#trap
int snd_free(int a0);
#trap
int snd_play(int a0, int a1);
#trap
int snd_stop(int a0);
#trap
int snd_pause(int a0);
#trap
int snd_replay(int a0);
#trap
int snd_setvol(int a0, int a1);
#trap
int snd_getvol(int a0);
#trap
int snd_setpan(int a0, int a1);
#trap
int snd_getpan(int a0);
#trap
int snd_setfreq(int a0, int a1);
#trap
int snd_getfreq(int a0);
#trap
int snd_isplay(int a0);
#trap
int snd_setloop(int a0, int a1);
#trap
int snd_setpos(int a0, int a1);
#trap
int snd_getpos(int a0);
#trap
int snd_getlen(int a0);
#trap
int snd_gettext(int a0, int a1);
#trap
int snd_setmargin(int a0);
#trap
int snd_setchorus(int a0, int a1);
#trap
int snd_setcompressor(int a0, int a1);
#trap
int snd_setdistortion(int a0, int a1);
#trap
int snd_setecho(int a0, int a1);
#trap
int snd_setflanger(int a0, int a1);
#trap
int snd_setgargle(int a0, int a1);
#trap
int snd_setparameq(int a0, int a1);
#trap
int snd_setreverb(int a0, int a1);
#trap
int cd_play(int a0, int a1);
#trap
int cd_stop(int a0);
#trap
int cd_pause();
#trap
int cd_replay();
#trap
int cd_setvol(int a0);
#trap
int cd_getvol();
#trap
int cd_isplay();
#trap
int cd_getpos(int a0);
#trap
int cd_getlen(int a0);
#trap
int cd_repeat(int a0);
#trap
int cd_eject();
#trap
int media_open(int a0);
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
int media_repeat(int a0);
#trap
int media_size(int a0);
#trap
int media_setvol(int a0);
#trap
int getkey(int a0);
#trap
int getjoy(int a0, int a1);
#trap
int getmouse(int a0);
#trap
int getpoint(int a0);
#trap
int cur_set(int a0);
#trap
int cur_clip(int a0);
#trap
int cur_setpos(int a0, int a1);
#trap
int getcount(int a0);
#trap
int setcount(int a0, int a1);
#trap
int gettime(int a0);
#trap
int fps();
#trap
int reg_new(int a0);
#trap
int reg_free(int a0);
#trap
int reg_search(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int reg_match(int a0, int a1, int a2, int a3, int a4);
#trap
int match_new();
#trap
int match_free(int a0);
#trap
int match_clear(int a0);
#trap
int pack_save(int a0, int a1, int a2);
#trap
int pack_open(int a0);
#trap
int pack_close(int a0);
#trap
int pack_read(int a0, int a1, int a2);
#trap
int pack_seek(int a0, int a1, int a2);
#trap
int pack_size(int a0);
#trap
int fopen(int a0, int a1);
#trap
int fclose(int a0);
#trap
int fread(int a0, int a1, int a2, int a3);
#trap
int fwrite(int a0, int a1, int a2, int a3);
#trap
int fseek(int a0, int a1, int a2);
#trap
int ftell(int a0);
#trap
int fgets(int a0, int a1, int a2);
#trap
int fputs(int a0, int a1);
#trap
int sysfile(int a0, int a1, int a2);
#trap
int sysio(int a0);
#trap
int mload(int a0, int a1, int a2);
#trap
int malloc(int a0);
#trap
int realloc(int a0, int a1);
#trap
int free(int a0);
#trap
int memcpy(int a0, int a1, int a2);
#trap
int memmove(int a0, int a1, int a2);
#trap
int memset(int a0, int a1, int a2);
#trap
int memcmp(int a0, int a1, int a2);
#trap
int memswap(int a0, int a1, int a2);
#trap
int srand(int a0);
#trap
int rand();
#trap
int abs(int a0);
#trap
int sgn(int a0);
#trap
int tsin(int a0);
#trap
int tcos(int a0);
#trap
int tatan(int a0, int a1);
#trap
int random();
#trap
int fabs(int a0);
#trap
int sqrt(int a0);
#trap
int pow(int a0, int a1);
#trap
int log(int a0);
#trap
int exp(int a0);
#trap
int floor(int a0);
#trap
int ceil(int a0);
#trap
int sin(int a0);
#trap
int cos(int a0);
#trap
int tan(int a0);
#trap
int asin(int a0);
#trap
int acos(int a0);
#trap
int atan(int a0);
#trap
int ftoa(int a0, int a1);
#trap
int bezier(int a0, int a1, int a2, int a3);
#trap
int neville(int a0, int a1, int a2, int a3);
#trap
int linear(int a0, int a1, int a2);
#trap
int kf_setkey(int a0, int a1, int a2);
#trap
int kf_calc(int a0, int a1);
#trap
int kf_getindex(int a0, int a1, int a2);
#trap
int kf_getkey(int a0, int a1, int a2, int a3);
#trap
int find_first(int a0, int a1);
#trap
int find_next(int a0, int a1);
#trap
int find_close(int a0);
#trap
int rc_empty(int a0);
#trap
int rc_set(int a0, int a1, int a2, int a3, int a4);
#trap
int rc_setwh(int a0, int a1, int a2, int a3, int a4);
#trap
int rc_copy(int a0, int a1);
#trap
int rc_move(int a0, int a1, int a2);
#trap
int rc_intersect(int a0, int a1, int a2);
#trap
int rc_union(int a0, int a1, int a2);
#trap
int rc_inflate(int a0, int a1, int a2);
#trap
int rc_in(int a0, int a1, int a2);
#trap
int rc_check(int a0);
#trap
int strlen(int a0);
#trap
int strclen(int a0);
#trap
int strcpy(int a0, int a1);
#trap
int strncpy(int a0, int a1, int a2);
#trap
int strcat(int a0, int a1);
#trap
int strcmp(int a0, int a1);
#trap
int strcmpi(int a0, int a1);
#trap
int strlwr(int a0);
#trap
int strupr(int a0);
#trap
int strchr(int a0, int a1);
#trap
int strtok(int a0, int a1);
#trap
int strcspn(int a0, int a1);
#trap
int strspn(int a0, int a1);
#trap
int strstr(int a0, int a1);
#trap
int strpbrk(int a0, int a1);
#trap
int strdup(int a0);
#trap
int strndup(int a0, int a1);
#trap
int strtol(int a0, int a1, int a2);
#trap
int strtoul(int a0, int a1, int a2);
#trap
int strtof(int a0, int a1);
#trap
int sprintf();
#trap
int splitpath(int a0, int a1, int a2, int a3, int a4);
#trap
int makepath(int a0, int a1, int a2, int a3, int a4);
#trap
int hash32(int a0);
#trap
int dir_getpath(int a0, int a1);
#trap
int dir_getcur(int a0);
#trap
int dir_setcur(int a0);
#trap
int dir_create(int a0);
#trap
int dir_delete(int a0);
#trap
int file_copy(int a0, int a1, int a2);
#trap
int file_move(int a0, int a1);
#trap
int file_delete(int a0);
#trap
int file_size(int a0);
#trap
int file_check(int a0);
#trap
int file_getattr(int a0);
#trap
int file_setattr(int a0, int a1);
#trap
int file_gettime(int a0, int a1, int a2, int a3);
#trap
int file_settime(int a0, int a1, int a2, int a3);
#trap
int wallpaper(int a0, int a1);
#trap
int shell(int a0, int a1, int a2);
#trap
int exec(int a0);
#trap
int getsystem(int a0);
#trap
int setsystem(int a0, int a1);
#trap
int mbox(int a0, int a1, int a2);
#trap
int caption(int a0);
#trap
int freemap(int a0, int a1, int a2, int a3, int a4);
#trap
int smooth(int a0, int a1, int a2, int a3, int a4);
#trap
int rotate(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int tiled(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int scroll(int a0, int a1, int a2, int a3);
#trap
int noise(int a0, int a1, int a2);
#trap
int slice(int a0, int a1, int a2);
#trap
int gradation(int a0, int a1, int a2, int a3, int a4);
#trap
int mosaic(int a0, int a1, int a2, int a3, int a4, int a5, int a6);
#trap
int monotone(int a0, int a1, int a2, int a3);
#trap
int blur(int a0, int a1, int a2, int a3, int a4, int a5);
#trap
int fire(int a0, int a1);
#trap
int ef_init(int a0, int a1, int a2, int a3, int a4);
#trap
int ef_free(int a0);
#trap
int ef_copy(int a0);
#trap
int ef_info(int a0, int a1);
#trap
int ef_rotate(int a0, int a1, int a2, int a3, int a4);
#trap
int ef_land(int a0, int a1, int a2, int a3);
#trap
int ef_ball(int a0, int a1, int a2, int a3);
#trap
int ef_whirl(int a0, int a1);
#trap
int ef_raster(int a0, int a1, int a2, int a3);
#trap
int ef_blob(int a0, int a1, int a2, int a3, int a4);
#trap
int ef_water(int a0);
#trap
int key_init();
#trap
int key_get();
#trap
int net_open(int a0, int a1);
#trap
int net_close();
#trap
int net_send(int a0, int a1, int a2);
#trap
int net_recv(int a0, int a1, int a2);
#trap
int net_state();
#trap
int crc16(int a0, int a1);
#trap
int crc32(int a0, int a1);
#trap
int dll_load(int a0);
#trap
int dll_unload(int a0);
#trap
int dll_proc(int a0, int a1);
#trap
int dll_call();
#trap
int log_clear();
#trap
int log_out();
