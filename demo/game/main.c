// The demo game: a short visual novel by the sea.
//
// This file is code page 932, the encoding of every string the runtime
// reads, so its Japanese lines show as they are in the game.
//
// A title menu (start, continue, quit) over a sea that comes into focus and
// ripples; then a day at the beach with Nanami, who is drawn with an alpha
// channel over the backgrounds. Her lines are typed into a message window
// in smooth text. A choice leads either to a lighthouse at dusk, where a
// cube turns in the air, or to the sea at night, where falling stars are
// caught with a paddle; both end in a photograph that turns to sepia.
// Scenes change through fades and a rule wipe; a tune loops under it all
// (game\music.mid) and sound effects mark pages, choices and stars.
//
// A click, Enter or Space goes on; Up, Down and the mouse pick in menus;
// Escape ends the game. Left alone, every page and menu goes on by itself
// after a pause, so the game plays to its end without a player.
//
// Progress and the pace live in the save file (configure.cfg beside
// game.cfg), read and written through the ini builtins:
//   [Demo] AutoWait=5000   ms a page or menu waits before it goes on alone
//   [Demo] TextSpeed=30    ms between typed characters; 0 shows a page whole
//   [Save] Scene=2         where "continue" starts (0: nothing saved)

#include "builtins.h"

#define SCREEN_W 640
#define SCREEN_H 480

// Planes.
#define PAGE 0         // the screen page
#define BG 1           // the background picture of the scene
#define GIRL 2         // Nanami, calm (32 bits with alpha)
#define GIRL_SMILE 3   // Nanami, smiling
#define CUBE_PLANE 4   // the cube is drawn here, then keyed onto the page
#define STAGE 5        // background and Nanami composed: what the window lies over
#define OLD 6          // the page before a transition
#define RULE 7         // the wipe's grey rule picture (8 bits)
#define TEXT 8         // coverage of the message text (8 bits)
#define NAME 9         // coverage of the speaker's name (8 bits)
#define BIG 10         // coverage of the title (8 bits)
#define WINDOW 11      // the message window's area with the window drawn in
#define PADDLE 12      // the star game's sprites
#define STAR 13

// Blend record word 0: type | selector << 8 | opacity << 16 | strength << 24.
#define BLEND_OPACITY 3
#define BLEND_SOURCE_KEY 1
#define BLEND_ALPHA 7
#define BLEND_RAMP 12        // through the attached rule plane: a moving front
#define BLEND_COVERAGE 24    // an 8-bit coverage plane painted in the tint colour

// Font slots and style bits.
#define FONT_MESSAGE 1
#define FONT_TITLE 2
#define STYLE_BOLD 1
#define STYLE_SMOOTH 16

// Keys (virtual-key codes) and the left button's "pressed" bit of getpoint.
#define VK_RETURN 13
#define VK_ESCAPE 27
#define VK_SPACE 32
#define VK_LEFT 37
#define VK_UP 38
#define VK_RIGHT 39
#define VK_DOWN 40
#define LEFT_PRESSED 0x10000

// Sound channels.
#define SND_CLICK 0
#define SND_CHIME 1
#define SND_CATCH 2
#define SND_SURF 3

// The message window and the name plate.
#define WIN_X 20
#define WIN_Y 352
#define WIN_W 600
#define WIN_H 116
#define WIN_COLOUR 0xC0102040     // gfill: weight << 24 | colour
#define PLATE_X 32
#define PLATE_Y 326
#define PLATE_W 120
#define PLATE_H 30
#define PLATE_COLOUR 0x2E4A86
#define TEXT_X 44
#define TEXT_Y 372
#define LINE_STEP 32

// Where Nanami stands and where the cube turns.
#define GIRL_X 60
#define GIRL_Y 80
#define CUBE_X 280
#define CUBE_Y 96
#define CUBE_SIZE 112
#define CUBE_KEY 0x010203
#define CUBE_ARRIVAL_FRAMES 40
#define TITLE_X 60
#define TITLE_Y 56

// Menus: boxes MENU_W wide, one every MENU_STEP rows. The title's is
// centred; the choice on the beach stands right of Nanami, clear of her.
#define MENU_W 240
#define MENU_STEP 44
#define MENU_LEFT 200
#define MENU_TOP 270
#define CHOICE_LEFT 360
#define CHOICE_TOP 150

// The title's ripple, a warp effect over the page.
#define RIPPLE_SLOT 0
#define RIPPLE_FRAMES 90
#define RIPPLE_DROPS 6

// Moods: which picture of Nanami, or none.
#define NOBODY 0
#define CALM 1
#define SMILE 2

// Menus.
#define MENU_START 0
#define MENU_CONTINUE 1
#define MENU_QUIT 2
#define MENU_ITEMS_MAX 3

#define SCENE_CHOICE 2   // the saved place: the choice on the beach

// Sprite record words: x and y of its place on the page.
#define SP_X 4
#define SP_Y 5

#define STARS 4
#define STAR_SIZE 16
#define PADDLE_W 64
#define PADDLE_Y 440
#define STAR_GAME_MS 20000
#define MAX_MISSED 15

// The drops of the title's ripple, one row each: the frame it falls on, x,
// y, radius and height. The warp wraps around the picture, so a wave that
// reached an edge would pull the sea in at the top and the sky in at the
// bottom: the drops fall near the middle, the first tall and the later ones
// small, and every wave has faded before it gets there.
int ripple_drops[RIPPLE_DROPS * 5] = {
	0, 320, 240, 64, 250,
	14, 300, 230, 24, 120,
	29, 340, 250, 24, 120,
	44, 260, 220, 32, 150,
	59, 380, 260, 32, 150,
	74, 320, 240, 32, 150
};

int auto_wait;
int text_speed;
int mood;            // who stands on the stage
int cube_on;         // the cube turns while pages wait
int cube;
float cube_place[3];
float cube_turn[3];
float sun[4];        // the light: three colour channels, then the kind (0: a direction)

char keys[256];
char keys_before[256];   // the read before
int point[4];
int last_x, last_y;

// ---- Blend records

int rec[3];

// A blend record in rec: type, opacity, strength (or ramp width), tint.
int *blend(int type, int opacity, int strength, int tint)
{
	rec[0] = type | (opacity << 16) | (strength << 24);
	rec[1] = 0;
	rec[2] = tint;
	return rec;
}

// ---- Input

// 1 when key went down between the read before and the last one. Bit 7 is
// set while a key is down, and bit 0 flips at every press, so a tap that
// went down and up between two reads is seen too.
int pressed(int key)
{
	return ((keys[key] ^ keys_before[key]) & 1) || ((keys[key] & 128) && !(keys_before[key] & 128));
}

// Reads the keyboard and the mouse once. Escape ends the game here.
int clicked;
int mouse_moved;
void poll_input()
{
	int i;
	memcpy(keys_before, keys, 256);
	if (!getkey(keys)) {
		// The window is not active and getkey zeroed the keys: every key
		// counts as up, and the press bits stay as they were, so no press
		// is seen.
		for (i = 0; i < 256; i++)
			keys[i] = keys_before[i] & 1;
	}
	if (pressed(VK_ESCAPE)) {
		midi_stop(0);
		exit();
	}
	getpoint(point);
	clicked = (point[3] & LEFT_PRESSED) != 0;
	mouse_moved = point[0] != last_x || point[1] != last_y;
	last_x = point[0];
	last_y = point[1];
}

// Forgets presses and clicks from before: the next poll_input sees only
// what comes after, and a key held down does not run on.
void settle_input()
{
	poll_input();
	clicked = 0;
}

// ---- The cube

void setup_cube()
{
	int look[3];
	float origin[3];
	int side;
	int colours[6];

	// 3-D colours are blue, green, red.
	colours[0] = 0x3060E0; colours[1] = 0xE06030; colours[2] = 0x40C060;
	colours[3] = 0xE0C040; colours[4] = 0xC040C0; colours[5] = 0x40D0E0;
	galloc(CUBE_PLANE, CUBE_SIZE, CUBE_SIZE, 24);
	p3d_init(CUBE_PLANE, 110.0, 0.5, 0.0);
	cube = p3d_load("game\\cube.p3d");
	look[1] = 0;
	look[2] = 0;
	for (side = 0; side < 6; side++) {
		look[0] = colours[side];
		p3d_material(cube, side, look);
	}
	origin[0] = 0.0; origin[1] = 0.0; origin[2] = 0.0;
	p3d_view(origin, origin);
	cube_place[0] = 0.0; cube_place[1] = 0.0; cube_place[2] = 4.5;
	cube_turn[2] = 0.6;
	sun[0] = 0.9; sun[1] = 0.9; sun[2] = 0.9; sun[3] = 0.0;
}

// Turns the cube a little and draws it over the stage on the page, keyed
// so only the cube shows.
void draw_cube()
{
	int area[4];

	cube_turn[0] = cube_turn[0] + 0.021;
	cube_turn[1] = cube_turn[1] + 0.033;
	gclear(CUBE_PLANE, 0, CUBE_KEY);
	p3d_clear();
	p3d_env(0.3, 0.3, 0.3);
	p3d_light(sun, 0.5, 0.4, 0.0);
	p3d_setobj(cube, cube_place, cube_turn);
	p3d_render();
	rc_setwh(area, CUBE_X, CUBE_Y, CUBE_SIZE, CUBE_SIZE);
	gcopy(PAGE, CUBE_X, CUBE_Y, STAGE, area, 0);
	rec[0] = BLEND_SOURCE_KEY;
	rec[1] = CUBE_KEY;
	rec[2] = 0;
	gcopy(PAGE, CUBE_X, CUBE_Y, CUBE_PLANE, 0, rec);
}

// One frame: draws what moves, shows the page and waits a moment.
void frame()
{
	if (cube_on)
		draw_cube();
	update(0);
	sleep(16);
}

// Waits until the player goes on or ms pass (auto_wait when ms is -1).
void wait_page(int ms)
{
	if (ms < 0)
		ms = auto_wait;
	settle_input();
	setcount(1, 0);
	while (getcount(1) < ms) {
		poll_input();
		if (clicked || pressed(VK_RETURN) || pressed(VK_SPACE))
			break;
		if (cube_on)
			frame();
		else
			sleep(16);
	}
}

// ---- Stage and transitions

// The stage: the background with Nanami in her mood over it.
void compose()
{
	gcopy(STAGE, 0, 0, BG, 0, 0);
	if (mood == CALM)
		gcopy(STAGE, GIRL_X, GIRL_Y, GIRL, 0, blend(BLEND_ALPHA, 255, 0, 0));
	if (mood == SMILE)
		gcopy(STAGE, GIRL_X, GIRL_Y, GIRL_SMILE, 0, blend(BLEND_ALPHA, 255, 0, 0));
}

// The stage on the page, without a window.
void show_stage()
{
	gcopy(PAGE, 0, 0, STAGE, 0, 0);
	update(0);
}

// From black to the stage.
void fade_in()
{
	int k;
	for (k = 1; k <= 16; k++) {
		gclear(PAGE, 0, 0);
		gcopy(PAGE, 0, 0, STAGE, 0, blend(BLEND_OPACITY, k * 16 - 1, 0, 0));
		frame();
	}
}

// From the page as it is to black.
void fade_out()
{
	int k;
	gcopy(OLD, 0, 0, PAGE, 0, 0);
	for (k = 15; k >= 0; k--) {
		gclear(PAGE, 0, 0);
		gcopy(PAGE, 0, 0, OLD, 0, blend(BLEND_OPACITY, k * 16, 0, 0));
		update(0);
		sleep(16);
	}
}

// From the page as it is to the stage, uncovered in the order of the rule
// picture's grey levels: a soft front moves from the top left corner.
void wipe()
{
	int pos;
	gcopy(OLD, 0, 0, PAGE, 0, 0);
	gattach(STAGE, RULE);
	for (pos = 0; pos <= 255; pos += 10) {
		gcopy(PAGE, 0, 0, OLD, 0, 0);
		gcopy(PAGE, 0, 0, STAGE, 0, blend(BLEND_RAMP, pos, 40, 0));
		update(0);
		sleep(16);
	}
	gdetach(STAGE);
	show_stage();
}

// Nanami comes in over the background, from clear to whole.
void enter(int new_mood)
{
	int k, girl;
	mood = NOBODY;
	compose();
	girl = GIRL;
	if (new_mood == SMILE)
		girl = GIRL_SMILE;
	for (k = 1; k <= 12; k++) {
		gcopy(PAGE, 0, 0, STAGE, 0, 0);
		gcopy(PAGE, GIRL_X, GIRL_Y, girl, 0, blend(BLEND_ALPHA, k * 21 + 3, 0, 0));
		frame();
	}
	mood = new_mood;
	compose();
}

// Loads the background of a scene and composes the stage over it.
void scene(char *path)
{
	gload(BG, path);
	compose();
}

// ---- Text

// Makes the font slots: messages and menus, and the title.
void setup_fonts()
{
	int block[12];
	font_get(0, block);
	block[8] = 22;
	block[10] = STYLE_SMOOTH;
	font_set(FONT_MESSAGE, block);
	block[8] = 76;
	block[10] = STYLE_SMOOTH | STYLE_BOLD;
	font_set(FONT_TITLE, block);
	font_use(FONT_MESSAGE);
}

// Paints the coverage plane cov at (x, y) in colour, with a soft shadow.
void paint_text(int cov, int x, int y, int colour)
{
	gcopy(PAGE, x + 2, y + 2, cov, 0, blend(BLEND_COVERAGE, 150, 0, 0x000000));
	gcopy(PAGE, x, y, cov, 0, blend(BLEND_COVERAGE, 255, 0, colour));
}

// Copies the first chars characters of text (a double-byte character
// counts as one) into out; the number of characters copied.
int first_chars(char *out, char *text, int chars)
{
	int i, n, c;
	i = 0;
	n = 0;
	while (text[i] && n < chars) {
		c = text[i] & 255;
		out[i] = text[i];
		i++;
		if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && text[i]) {
			out[i] = text[i];
			i++;
		}
		n++;
	}
	out[i] = 0;
	return n;
}

// Draws the first chars characters of the page's two lines into the text
// coverage plane.
void draw_lines(char *line1, char *line2, int chars)
{
	char part[256];
	int n;
	gclear(TEXT, 0, 0);
	n = first_chars(part, line1, chars);
	gtext(TEXT, 0, 0, 255, part);
	if (line2) {
		first_chars(part, line2, chars - n);
		gtext(TEXT, 0, LINE_STEP, 255, part);
	}
}

// A page of the story: the speaker's name (0: narration) and up to two
// lines, typed out one character at a time, then a wait for the player.
void say(char *who, char *line1, char *line2)
{
	int total, shown, area[4];

	// The window over the stage, kept whole in WINDOW so each typed step
	// starts from it.
	gcopy(PAGE, 0, 0, STAGE, 0, 0);
	gfill(PAGE, WIN_X, WIN_Y, WIN_W, WIN_H, WIN_COLOUR);
	if (who) {
		rc_setwh(area, PLATE_X, PLATE_Y, PLATE_W, PLATE_H);
		gclear(PAGE, area, PLATE_COLOUR);
		gclear(NAME, 0, 0);
		gtext(NAME, 0, 0, 255, who);
		paint_text(NAME, PLATE_X + 14, PLATE_Y + 3, 0xFFFFFF);
	}
	rc_setwh(area, WIN_X, WIN_Y, WIN_W, WIN_H);
	gcopy(WINDOW, 0, 0, PAGE, area, 0);

	total = strclen(line1);
	if (line2)
		total += strclen(line2);
	shown = 0;
	if (text_speed > 0) {
		settle_input();
		while (shown < total) {
			shown++;
			draw_lines(line1, line2, shown);
			gcopy(PAGE, WIN_X, WIN_Y, WINDOW, 0, 0);
			paint_text(TEXT, TEXT_X, TEXT_Y, 0xFFFFFF);
			if (cube_on)
				draw_cube();
			update(0);
			sleep(text_speed);
			// A click shows the rest of the page at once.
			poll_input();
			if (clicked || pressed(VK_RETURN) || pressed(VK_SPACE))
				shown = total - 1;
		}
	}
	draw_lines(line1, line2, total);
	gcopy(PAGE, WIN_X, WIN_Y, WINDOW, 0, 0);
	paint_text(TEXT, TEXT_X, TEXT_Y, 0xFFFFFF);
	frame();
	wait_page(-1);
	snd_play(SND_CLICK, 0);
}

// ---- Menus

// Draws a menu of count boxes from (left, top), item `chosen` lit; items
// whose bit is set in disabled are grey.
void draw_menu(char **items, int count, int chosen, int disabled, int left, int top)
{
	int i, w;
	for (i = 0; i < count; i++) {
		if (i == chosen)
			gfill(PAGE, left, top + i * MENU_STEP - 6, MENU_W, 38, 0xD0D86A28);
		else
			gfill(PAGE, left, top + i * MENU_STEP - 6, MENU_W, 38, 0xA0102040);
		gclear(NAME, 0, 0);
		gtext(NAME, 0, 0, 255, items[i]);
		w = strclen(items[i]) * 22;
		if (disabled & (1 << i))
			paint_text(NAME, left + MENU_W / 2 - w / 2, top + i * MENU_STEP, 0x8090A0);
		else
			paint_text(NAME, left + MENU_W / 2 - w / 2, top + i * MENU_STEP, 0xFFFFFF);
	}
}

// Lets the player pick an item with Up and Down, the mouse, Enter or a
// click; left alone, the lit item is taken after a pause. under is the
// plane the menu is drawn over; its boxes start at (left, top).
int menu(int under, char **items, int count, int chosen, int disabled, int left, int top)
{
	int i, redraw;
	settle_input();
	redraw = 1;
	setcount(1, 0);
	for (;;) {
		if (redraw) {
			gcopy(PAGE, 0, 0, under, 0, 0);
			draw_menu(items, count, chosen, disabled, left, top);
			frame();
			redraw = 0;
		} else if (cube_on) {
			frame();
		} else {
			sleep(16);
		}
		if (getcount(1) >= auto_wait * 2)
			break;
		poll_input();
		i = chosen;
		if (pressed(VK_UP)) {
			do {
				i = (i + count - 1) % count;
			} while (disabled & (1 << i));
		}
		if (pressed(VK_DOWN)) {
			do {
				i = (i + 1) % count;
			} while (disabled & (1 << i));
		}
		if (mouse_moved && point[0] >= left && point[0] < left + MENU_W) {
			int over;
			over = (point[1] - top + 6) / MENU_STEP;
			if (point[1] >= top - 6 && over < count && !(disabled & (1 << over)))
				i = over;
		}
		if (i != chosen) {
			chosen = i;
			redraw = 1;
			setcount(1, 0);
		}
		if (pressed(VK_RETURN) || pressed(VK_SPACE))
			break;
		if (clicked && point[1] >= top - 6 && point[1] < top - 6 + count * MENU_STEP && point[0] >= left &&
		    point[0] < left + MENU_W)
			break;
	}
	snd_play(SND_CLICK, 0);
	return chosen;
}

// ---- The title

// The title comes into focus from a blur, then ripples for a moment.
void title_in()
{
	int radius, step;
	int *drop;
	for (radius = 24; radius > 0; radius -= 3) {
		blur(PAGE, 0, 0, BG, 0, radius);
		update(0);
		sleep(16);
	}
	gcopy(PAGE, 0, 0, BG, 0, 0);
	if (ef_init(RIPPLE_SLOT, PAGE, 0, BG, 0)) {
		drop = ripple_drops;
		for (step = 0; step < RIPPLE_FRAMES; step++) {
			if (drop < ripple_drops + RIPPLE_DROPS * 5 && drop[0] == step) {
				ef_blob(RIPPLE_SLOT, drop[1], drop[2], drop[3], drop[4]);
				drop += 5;
			}
			ef_water(RIPPLE_SLOT);
			update(0);
			sleep(16);
		}
		ef_free(RIPPLE_SLOT);
	}
}

char *title_items[MENU_ITEMS_MAX];

// The title screen; the item chosen.
int title()
{
	int disabled, chosen;

	scene("game\\title.png");
	mood = NOBODY;
	title_in();
	// The stage: the sea with the title over it, which the menu is drawn on.
	font_use(FONT_TITLE);
	gclear(BIG, 0, 0);
	gtext(BIG, 0, 0, 255, "kelp");
	font_use(FONT_MESSAGE);
	gtext(BIG, 24, 92, 255, "` ŠC•Ó‚Ì¬‚³‚È•¨Œê `");
	gcopy(STAGE, 0, 0, BG, 0, 0);
	gcopy(STAGE, TITLE_X + 2, TITLE_Y + 2, BIG, 0, blend(BLEND_COVERAGE, 150, 0, 0x203060));
	gcopy(STAGE, TITLE_X, TITLE_Y, BIG, 0, blend(BLEND_COVERAGE, 255, 0, 0xFFFFFF));
	show_stage();

	title_items[0] = "‚Í‚¶‚ß‚©‚ç";
	title_items[1] = "‚Â‚Ã‚«‚©‚ç";
	title_items[2] = "‚¨‚í‚é";
	disabled = 0;
	if (ini_geti("Save", "Scene", 0, 0) == 0)
		disabled = 1 << MENU_CONTINUE;
	chosen = menu(STAGE, title_items, 3, MENU_START, disabled, MENU_LEFT, MENU_TOP);
	return chosen;
}

// ---- The star game

int *stars[STARS];
int speed[STARS];

// Puts star i back above the top of the screen at a new column and speed.
void drop(int i)
{
	int *s;
	s = stars[i];
	s[SP_X] = rand() % (SCREEN_W - STAR_SIZE);
	s[SP_Y] = -STAR_SIZE - rand() % 240;
	speed[i] = 3 + rand() % 4;
}

// The stars caught so far, at the top left on a box of its own.
void show_score(int score)
{
	char line[32];
	sprintf(line, "š %d", score);
	gfill(PAGE, 8, 8, 120, 32, 0xFF102040);
	gclear(NAME, 0, 0);
	gtext(NAME, 0, 0, 255, line);
	paint_text(NAME, 20, 12, 0xFFE070);
}

// Catch the falling stars for a while: Left and Right or the mouse move the
// paddle; left alone it follows the lowest star. The stars caught.
int star_game()
{
	int *paddle;
	int i, x, score, missed, lowest;

	galloc(PADDLE, PADDLE_W, 12, 32);
	gclear(PADDLE, 0, 0xFFE070);
	gload(STAR, "game\\star.png");
	sp_setbg(STAGE);
	x = (SCREEN_W - PADDLE_W) / 2;
	paddle = sp_set(0, 2, x, PADDLE_Y, PADDLE, 0, 0);
	for (i = 0; i < STARS; i++) {
		stars[i] = sp_set(1, 2, 0, 0, STAR, 0, blend(BLEND_ALPHA, 255, 0, 0));
		drop(i);
	}
	score = 0;
	missed = 0;
	setcount(1, 0);
	setcount(2, 0);
	settle_input();
	while (missed < MAX_MISSED && getcount(2) < STAR_GAME_MS) {
		poll_input();
		// The lowest star still above the paddle.
		lowest = 0;
		for (i = 0; i < STARS; i++)
			if (stars[i][SP_Y] < PADDLE_Y && (stars[lowest][SP_Y] >= PADDLE_Y || stars[i][SP_Y] > stars[lowest][SP_Y]))
				lowest = i;
		if (keys[VK_LEFT] & 128)
			x -= 8;
		else if (keys[VK_RIGHT] & 128)
			x += 8;
		else if (mouse_moved)
			x = point[0] - PADDLE_W / 2;
		else if (getcount(1) > 1000 && stars[lowest][SP_X] + STAR_SIZE / 2 < x + PADDLE_W / 2 - 8)
			x -= 8;
		else if (getcount(1) > 1000 && stars[lowest][SP_X] + STAR_SIZE / 2 > x + PADDLE_W / 2 + 8)
			x += 8;
		// Any key or mouse movement hands the paddle to the player for a second.
		if ((keys[VK_LEFT] & 128) || (keys[VK_RIGHT] & 128) || mouse_moved)
			setcount(1, 0);
		if (x < 0)
			x = 0;
		if (x > SCREEN_W - PADDLE_W)
			x = SCREEN_W - PADDLE_W;
		paddle[SP_X] = x;

		for (i = 0; i < STARS; i++) {
			int *s;
			s = stars[i];
			s[SP_Y] += speed[i];
			if (s[SP_Y] + STAR_SIZE >= PADDLE_Y && s[SP_Y] < PADDLE_Y + 12 &&
			    s[SP_X] + STAR_SIZE > x && s[SP_X] < x + PADDLE_W) {
				score++;
				snd_play(SND_CATCH, 0);
				drop(i);
			} else if (s[SP_Y] >= SCREEN_H) {
				missed++;
				drop(i);
			}
		}
		sp_draw(-1, 0);
		show_score(score);
		update(0);
		sleep(16);
	}
	for (i = 0; i < STARS; i++)
		sp_reset(stars[i]);
	sp_reset(paddle);
	sp_setbg(1024);
	return score;
}

// ---- The story

char *choices[2];

// The beach, from the start; with resume set, from the saved choice.
// The route taken: 0 the lighthouse, 1 the stars.
int beach(int resume)
{
	int route;

	scene("game\\beach.png");
	mood = NOBODY;
	compose();
	snd_play(SND_SURF, 1);
	fade_in();
	if (!resume) {
		say(0, "”g‚Ì‰¹‚ª•·‚±‚¦‚éB", "Œ©ã‚°‚é‚ÆA‰_‚ª‚ä‚Á‚­‚è—¬‚ê‚Ä‚¢‚­B");
		snd_play(SND_CHIME, 0);
		enter(CALM);
		say("ŽµŠC", "‚ A—ˆ‚Ä‚­‚ê‚½‚ñ‚¾B", "‚æ‚¤‚±‚»Akelp ‚ÌŠC‚ÖI");
		say("ŽµŠC", "‚í‚½‚µ‚ÍŽµŠCB‚±‚Ì•l•Ó‚ÌˆÄ“àŒW‚¾‚æB", 0);
		say(0, "­—‚ÍA’ª•—‚É—h‚ê‚é”¯‚ð‰Ÿ‚³‚¦‚ÄÎ‚Á‚½B", "‚»‚Ì—ÖŠs‚ÍA»•l‚ÌŒõ‚É‚â‚í‚ç‚©‚­—n‚¯‚Ä‚¢‚éB");
		mood = SMILE;
		compose();
		say("ŽµŠC", "‚±‚Ì‹ó‚àA”g‚àA‚í‚½‚µ‚àcc", "‚º‚ñ‚Ô¬‚³‚ÈƒvƒƒOƒ‰ƒ€‚ª•`‚¢‚½ŠG‚È‚ñ‚¾B");
		say("ŽµŠC", "‚¢‚Ü—¬‚ê‚Ä‚¢‚é‹È‚àA”g‚Ì‰¹‚à‚ËB", 0);
		say("ŽµŠC", "•¶Žš‚¾‚Á‚Ä‚»‚¤B‚È‚ß‚ç‚©‚Èü‚Å‘‚¯‚é‚æ‚¤‚ÉA", "ˆê•¶Žš‚¸‚ÂA‚É‚¶‚Ý‚Ü‚ÅŒvŽZ‚µ‚Ä‚¢‚é‚ñ‚¾‚Á‚ÄB");
		say("ŽµŠC", "cc‚Þ‚¸‚©‚µ‚¢˜b‚ÍA‚±‚Ì‚­‚ç‚¢‚É‚µ‚æ‚¤‚©B", 0);
		mood = CALM;
		compose();
		say("ŽµŠC", "‚¹‚Á‚©‚­‚¾‚©‚çA­‚µˆÄ“à‚·‚é‚ËB", 0);
	} else {
		enter(CALM);
	}
	// The place of the choice is saved, so "continue" comes back here.
	ini_seti("Save", "Scene", SCENE_CHOICE, 0);
	say("ŽµŠC", "‚Ç‚±‚És‚Á‚Ä‚Ý‚½‚¢H", 0);
	choices[0] = "“”‘ä‚Ös‚­";
	choices[1] = "–é‚ÌŠC‚Å¯‚ðŒ©‚é";
	gcopy(OLD, 0, 0, PAGE, 0, 0);
	route = menu(OLD, choices, 2, 0, 0, CHOICE_LEFT, CHOICE_TOP);
	snd_stop(SND_SURF);
	return route;
}

// The lighthouse at dusk, where a cube turns in the air.
void lighthouse()
{
	int k;

	scene("game\\dusk.png");
	mood = CALM;
	compose();
	wipe();
	say("ŽµŠC", "—[•é‚ê‚Ì“”‘äB", "‚±‚±‚©‚çŒ©‚éŠC‚ªA‚¢‚¿‚Î‚ñD‚«‚È‚ñ‚¾B");
	say(0, "“”‘ä‚ÌŒõ‚ªA‚ä‚Á‚­‚è‚ÆŠC‚Ìã‚ð‚È‚Å‚Ä‚¢‚­B", 0);
	// The cube comes into the sky and turns there while she speaks.
	mood = SMILE;
	compose();
	show_stage();
	snd_play(SND_CHIME, 0);
	cube_on = 1;
	for (k = 0; k < CUBE_ARRIVAL_FRAMES; k++) {
		cube_place[2] = 4.5 + (CUBE_ARRIVAL_FRAMES - k) * 0.5;
		frame();
	}
	cube_place[2] = 4.5;
	say("ŽµŠC", "‚Ù‚çA‹ó‚É” ‚ª•‚‚©‚ñ‚Å‚é‚Å‚µ‚åH", "—§‘Ì‚Ì–ÍŒ^‚àA‚±‚±‚Å‚Í‰ñ‚µ‚ÄŒ©‚¹‚ç‚ê‚é‚ÌB");
	say("ŽµŠC", "˜Z‚Â‚Ì–Ê‚ÉA˜Z‚Â‚ÌFB", "Œõ‚Ì“–‚½‚è•û‚ÅA­‚µ‚¸‚Â–¾‚é‚³‚ª•Ï‚í‚é‚ñ‚¾‚æB");
	mood = CALM;
	compose();
	say("ŽµŠC", "” ‚ÍAŒõ‚ªÁ‚¦‚é‚Ü‚Å‰ñ‚è‘±‚¯‚é‚ñ‚¾B", "‚Ü‚é‚ÅA‚±‚Ì“”‘ä‚Ì¬‚³‚È‘Š–_‚Ý‚½‚¢‚Å‚µ‚åH");
	say("ŽµŠC", "cc‚»‚ë‚»‚ë“ú‚ª’¾‚Þ‚ËB", 0);
	cube_on = 0;
}

// The sea at night and the star game.
void night_sea()
{
	char line[64];
	int caught;

	scene("game\\night.png");
	mood = NOBODY;
	compose();
	wipe();
	enter(SMILE);
	say(0, "‹ó‚É‚ÍA”‚¦‚«‚ê‚È‚¢‚Ù‚Ç‚Ì¯‚ªŒõ‚Á‚Ä‚¢‚éB", "”g‚Ì‰¹‚¾‚¯‚ªAÃ‚©‚É•·‚±‚¦‚éB");
	say("ŽµŠC", "–é‚ÌŠC‚Ö‚æ‚¤‚±‚»B¡–é‚Í—¬‚ê¯‚ª‘½‚¢‚ñ‚¾B", "¶‰E‚ÌƒL[‚©ƒ}ƒEƒX‚ÅAŽó‚¯Ž~‚ß‚Ä‚Ý‚ÄI");
	mood = NOBODY;
	compose();
	show_stage();
	caught = star_game();
	scene("game\\night.png");
	mood = SMILE;
	compose();
	show_stage();
	sprintf(line, "¯‚ð %d ŒÂ‚àW‚ß‚½‚ËI", caught);
	say("ŽµŠC", line, "‚«‚Á‚ÆA‚¢‚¢Šè‚¢‚²‚Æ‚ª‚©‚È‚¤‚æB");
}

// The ending: a photograph that turns to sepia, then the music and the
// picture fade away.
void ending()
{
	int k, v;

	mood = SMILE;
	compose();
	say("ŽµŠC", "¡“ú‚Í—ˆ‚Ä‚­‚ê‚Ä‚ ‚è‚ª‚Æ‚¤B", "’Z‚¢ŽžŠÔ‚¾‚Á‚½‚¯‚ÇAŠy‚µ‚©‚Á‚½‚æB");
	say("ŽµŠC", "ÅŒã‚ÉA‹L”O‚ÌŽÊ^‚ðˆê–‡ŽB‚ë‚¤‚©B", "‚Í‚¢A‚±‚Á‚¿‚ðŒü‚¢‚Ä\\");
	// The flash: white over the stage, fading.
	show_stage();
	snd_play(SND_CLICK, 0);
	for (k = 15; k >= 0; k--) {
		gcopy(PAGE, 0, 0, STAGE, 0, 0);
		gfill(PAGE, 0, 0, SCREEN_W, SCREEN_H, (k * 16) << 24 | 0xFFFFFF);
		update(0);
		sleep(16);
	}
	monotone(STAGE, 0, 0x301808, 0xF8E8C8);
	show_stage();
	say(0, "\\ŽÊ^‚Ì’†‚ÌŠC‚ÍA­‚µ‚¾‚¯F‚ ‚¹‚ÄŒ©‚¦‚½B", 0);
	say("ŽµŠC", "‚Ü‚½—V‚Ñ‚É—ˆ‚Ä‚ËB", "‚±‚ÌŠC‚ÍA‚¢‚Â‚Å‚à‚±‚±‚É‚ ‚é‚©‚çB");
	v = midi_getvol();
	fade_out();
	for (k = 15; k >= 0; k--) {
		midi_setvol(v * k / 16);
		sleep(40);
	}
	midi_stop(0);
}

int main()
{
	int choice, route;

	auto_wait = ini_geti("Demo", "AutoWait", 5000, 0);
	text_speed = ini_geti("Demo", "TextSpeed", 30, 0);
	srand(0);

	galloc(STAGE, SCREEN_W, SCREEN_H, 24);
	galloc(OLD, SCREEN_W, SCREEN_H, 24);
	galloc(WINDOW, WIN_W, WIN_H, 24);
	galloc(TEXT, WIN_W - 48, 64, 8);
	galloc(NAME, 400, 30, 8);
	galloc(BIG, 460, 124, 8);
	gload(GIRL, "game\\girl.png");
	gload(GIRL_SMILE, "game\\girl-smile.png");
	gload(RULE, "game\\rule.png");
	snd_load(SND_CLICK, "game\\click.wav");
	snd_load(SND_CHIME, "game\\chime.wav");
	snd_load(SND_CATCH, "game\\catch.wav");
	snd_load(SND_SURF, "game\\surf.wav");
	snd_setvol(SND_SURF, 60);
	setup_fonts();
	setup_cube();

	midi_load("game\\music.mid");
	midi_repeat(1);
	midi_play(0);

	choice = title();
	if (choice == MENU_QUIT) {
		fade_out();
		midi_stop(0);
		exit();
	}
	fade_out();
	route = beach(choice == MENU_CONTINUE);
	if (route == 0)
		lighthouse();
	else
		night_sea();
	ending();
	exit();
	return 0;
}
