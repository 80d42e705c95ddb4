// The demo game's entry script: shows the title picture for a few seconds
// and ends the program.
// The builtins are bound in table order by the #trap lines.

#trap
int jump(char *file);
#trap
int call(char *file);
#trap
int exit();
#trap
int setjmp(int *env);
#trap
int longjmp(int *env, int value);
#trap
int thd_begin(int function, int argument, int suspended, int stack);
#trap
int thd_end(int thread);
#trap
int thd_suspend(int thread);
#trap
int thd_resume(int thread);
#trap
int sleep(int milliseconds);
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
int gload(int plane, char *file);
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
int vpage(int plane);
#trap
int apage(int a0);
#trap
int update(int *rect);

int main()
{
	// The title picture goes straight into plane 0, the view page.
	gload(0, "game\\title.png");
	update(0);
	sleep(3000);
	exit();
	return 0;
}
