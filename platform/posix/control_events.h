#pragma once

// The console control events (console_control.cpp): the terminal's signals
// as control events, and the default actions that put the terminal back
// first. Above the terminal, which it calls; below the console calls.

// Catches the terminal signals and delivers them as control events; also
// the point where a default action puts the terminal back. Called before
// the terminal's modes change, so that no signal finds them not put back.
void control_events_start();
// The terminal went away: delivers the close event.
void control_event_vanished();
