// The editor's grid of events: one row per event, but only the rows in view (and a few
// around them) are in the page, so an hour's recording of 72,000 events scrolls as lightly
// as ten. Selection is a range: click, Shift+click, the arrows, Home, End, Page Up and Page
// Down, with Shift to extend.

import { waitBefore } from './edit_operations.js';

const ROW_HEIGHT_PX = 30;
const EXTRA_ROWS = 6;
const TYPE_NAMES = {
  move: 'Move', click_press: 'Press', click_release: 'Release',
  key_press: 'Key down', key_release: 'Key up', scroll: 'Scroll', wait_color: 'Colour wait',
};

function seconds(value) {
  return Number.isFinite(value) ? value.toFixed(3) : '–';
}

function buttonName(button) {
  return typeof button === 'string' ? button.replace(/^Button\./, '') : '';
}

// "up (200, 300)", "left 3 (10, 20)": the wheel's turn by its direction and notches.
function wheelTurn(event) {
  const parts = [];
  const add = (amount, positive, negative) => {
    if (!Number.isFinite(amount) || amount === 0) return;
    const notches = Math.abs(amount);
    parts.push(`${amount > 0 ? positive : negative}${notches === 1 ? '' : ` ${notches}`}`);
  };
  add(event.dy, 'up', 'down');
  add(event.dx, 'right', 'left');
  return parts.join(' ');
}

// "#1E90FF (640, 360) ±16 · appears · 10 s · then stop"
function colourWaitDetail(event, point) {
  const timeout = Number.isFinite(event.timeout) ? `${event.timeout} s` : '';
  const onTimeout = event.on_timeout === 'continue' ? 'then continue' : 'then stop';
  return [`${event.color} ${point} ±${event.tolerance}`, event.until, timeout, onTimeout].join(' · ');
}

// What the row says of the event: the key of a key event (its point plays no part), else
// the button or the wheel's turn with the point, or what a colour wait waits for.
function eventDetail(event) {
  if (event.type === 'key_press' || event.type === 'key_release')
    return typeof event.key === 'string' ? event.key : '';
  const point = Number.isFinite(event.x) && Number.isFinite(event.y)
    ? `(${Math.round(event.x * 10) / 10}, ${Math.round(event.y * 10) / 10})` : '';
  if (event.type === 'wait_color') return colourWaitDetail(event, point);
  const what = event.type === 'scroll' ? wheelTurn(event) : buttonName(event.button);
  return what ? `${what} ${point}` : point;
}

function cellTexts(events, index) {
  const event = events[index];
  return [String(index + 1), seconds(event.timestamp), seconds(waitBefore(events, index)),
          TYPE_NAMES[event.type] ?? String(event.type), eventDetail(event)];
}

export class EventGrid {
  // `grid` is the role="grid" element with a .grid-head, a .grid-viewport and a .grid-spacer
  // inside it. The grid itself scrolls (the head stays on top), so the element that has the
  // keyboard focus is the one that scrolls.
  constructor(grid, { onChange = () => {} } = {}) {
    this.grid = grid;
    this.head = grid.querySelector('.grid-head');
    this.viewport = grid.querySelector('.grid-viewport');
    this.spacer = grid.querySelector('.grid-spacer');
    this.onChange = onChange;
    this.events = [];
    this.anchor = 0;
    this.active = 0;
    this.rows = new Map();  // index -> row element in the page
    this.frame = 0;
    grid.addEventListener('scroll', () => this.schedule());
    this.viewport.addEventListener('click', (event) => this.onClick(event));
    grid.addEventListener('keydown', (event) => this.onKey(event));
    new ResizeObserver(() => this.schedule()).observe(grid);
  }

  // The selected range, first to last, and the row the keyboard is on.
  get selection() {
    return { first: Math.min(this.anchor, this.active), last: Math.max(this.anchor, this.active),
             active: this.active };
  }

  // Shows `events`; the selection stays on `active` (within the new list).
  setEvents(events, active = this.active) {
    this.events = events;
    this.grid.setAttribute('aria-rowcount', String(events.length + 1));
    this.spacer.style.height = `${events.length * ROW_HEIGHT_PX}px`;
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
    const last = Math.max(0, events.length - 1);
    this.anchor = Math.min(active, last);
    this.active = this.anchor;
    this.scrollIntoView();
    this.render();
    this.onChange(this.selection);
  }

  select(index, extend = false) {
    if (this.events.length === 0) return;
    this.active = Math.max(0, Math.min(index, this.events.length - 1));
    if (!extend) this.anchor = this.active;
    this.scrollIntoView();
    this.render();
    this.onChange(this.selection);
  }

  // The height, in pixels, of the rows' part of the grid: what the head leaves.
  rowsHeight() {
    return Math.max(ROW_HEIGHT_PX, this.grid.clientHeight - this.head.offsetHeight);
  }

  visibleRowCount() {
    return Math.max(1, Math.floor(this.rowsHeight() / ROW_HEIGHT_PX));
  }

  // Rows lie one head's height down the scrolled content, and the sticky head covers the
  // top of what is in view: a row at `top` below the first row is in view from scrollTop on.
  scrollIntoView() {
    const top = this.active * ROW_HEIGHT_PX;
    const scrolled = this.grid.scrollTop;
    if (top < scrolled) this.grid.scrollTop = top;
    else if (top + ROW_HEIGHT_PX > scrolled + this.rowsHeight())
      this.grid.scrollTop = top + ROW_HEIGHT_PX - this.rowsHeight();
  }

  schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => this.render());
  }

  makeRow(index) {
    const row = document.createElement('div');
    row.className = 'grid-row';
    row.setAttribute('role', 'row');
    row.id = `event-row-${index}`;
    row.dataset.index = String(index);
    row.setAttribute('aria-rowindex', String(index + 2));
    row.style.transform = `translateY(${index * ROW_HEIGHT_PX}px)`;
    cellTexts(this.events, index).forEach((text, column) => {
      const cell = document.createElement('div');
      cell.setAttribute('role', 'gridcell');
      cell.className = `grid-cell grid-column-${column}`;
      cell.textContent = text;
      row.append(cell);
    });
    const event = this.events[index];
    if (event.type === 'wait_color') {
      const swatch = document.createElement('span');
      swatch.className = 'color-swatch';
      swatch.setAttribute('aria-hidden', 'true');
      swatch.style.backgroundColor = /^#[0-9a-f]{6}$/i.test(event.color) ? event.color : 'transparent';
      row.lastElementChild.prepend(swatch);
    }
    return row;
  }

  // Puts the rows in view (and a few around them) in the page and drops the others.
  render() {
    this.frame = 0;
    const count = this.events.length;
    const first = Math.max(0, Math.floor(this.grid.scrollTop / ROW_HEIGHT_PX) - EXTRA_ROWS);
    const last = Math.min(count - 1,
                          first + this.visibleRowCount() + 2 * EXTRA_ROWS);
    for (const [index, row] of this.rows) {
      if (index < first || index > last) {
        row.remove();
        this.rows.delete(index);
      }
    }
    const { first: selectedFirst, last: selectedLast } = this.selection;
    for (let index = first; index <= last; ++index) {
      let row = this.rows.get(index);
      if (!row) {
        row = this.makeRow(index);
        this.rows.set(index, row);
        this.spacer.append(row);
      }
      const selected = index >= selectedFirst && index <= selectedLast;
      row.setAttribute('aria-selected', String(selected));
      row.classList.toggle('grid-row-active', index === this.active);
    }
    if (this.rows.has(this.active)) this.grid.setAttribute('aria-activedescendant', `event-row-${this.active}`);
    else this.grid.removeAttribute('aria-activedescendant');
  }

  onClick(event) {
    const row = event.target.closest('.grid-row');
    if (!row) return;
    this.select(Number(row.dataset.index), event.shiftKey);
    this.grid.focus();
  }

  onKey(event) {
    if (event.altKey || event.metaKey || (event.ctrlKey && event.key !== 'Home' && event.key !== 'End'))
      return;
    const page = this.visibleRowCount() - 1;
    const targets = {
      ArrowDown: this.active + 1,
      ArrowUp: this.active - 1,
      PageDown: this.active + page,
      PageUp: this.active - page,
      Home: 0,
      End: this.events.length - 1,
    };
    if (!(event.key in targets)) return;
    event.preventDefault();
    this.select(targets[event.key], event.shiftKey);
  }
}
