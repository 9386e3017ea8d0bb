// The Markdown reader batches its changes to the list of events in an edit
// map and applies them with `consume`. The library's `consume` rebuilds the
// whole list each time: it copies every event before the first change out and
// pushes it back. The reader applies such a batch each time a list item or a
// quote closes, so on a long document with many list items the read grew with
// the square of its length (a 1 MB document with lists and quotes spent most
// of its read copying events).
//
// `consumeInPlace` gives the same list, event for event: the changes are
// applied the same way, from the last to the first, but the events before the
// first change stay where they are, so a batch costs what follows its first
// change.
import type { Event } from 'micromark-util-types';
import { EditMap } from 'micromark-util-edit-map';

type Change = [number, number, Event[]];

interface EditMapState {
  map: Change[];
  index: Map<number, Change>;
}

export function consumeInPlace(this: EditMapState, events: Event[]): undefined {
  const map = this.map;
  map.sort((a, b) => a[0] - b[0]);
  if (map.length === 0) return;

  const pieces: Event[][] = [];
  let i = map.length;
  while (i > 0) {
    i -= 1;
    pieces.push(events.slice(map[i][0] + map[i][1]), map[i][2]);
    events.length = map[i][0];
  }
  // `events` now holds exactly the events before the first change.
  let piece = pieces.pop();
  while (piece) {
    for (const event of piece) events.push(event);
    piece = pieces.pop();
  }

  map.length = 0;
  this.index.clear();
}

let installed = false;

/** Every edit map of the reader applies its changes in place from now on. */
export function installInPlaceEditMap(): void {
  if (installed) return;
  installed = true;
  (EditMap.prototype as unknown as { consume: typeof consumeInPlace }).consume = consumeInPlace;
}
