// The report's page: what it was made from, the summary and its charts,
// the session table (search, sort, pages), and the details and ladder of
// the session opened. The sessions' fields come as compressed columns
// (COLUMNS says where each is in the page's data and how it is written),
// decompressed with the browser's DecompressionStream; a session's
// transactions come in blocks of sessions, read when one of them is opened.
// Every text from the capture is set as text, never as markup.
"use strict";
(function () {
  const PAGE_SIZE = 50;
  const SVG = "http://www.w3.org/2000/svg";
  const KIND_REGISTRATION = 0;
  const NONE = 0xFFFFFFFF;  // a text column's place for no value
  const LADDER_BLOCKS_KEPT = 8;

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  // Microseconds since 1970 as the ISO time to the millisecond.
  function isoTime(micros) {
    return new Date(Math.floor(micros / 1000)).toISOString();
  }

  function fixed(value, digits) {
    return value === null || value === undefined || Number.isNaN(value) ? "-" : Number(value).toFixed(digits);
  }

  // Microseconds as milliseconds with three decimals, "-" for none.
  function millis(micros) {
    return micros === null ? "-" : fixed(micros / 1000, 3);
  }

  // --- The data ----------------------------------------------------------

  const DATA_TEXT = document.getElementById("report-data").textContent;

  function bytesOf(base64) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
    const binary = atob(base64);
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
    return bytes;
  }

  // The stream at [offset, length] of the page's data, decompressed.
  async function inflate(extent) {
    const compressed = bytesOf(DATA_TEXT.substr(extent[0], extent[1]));
    const stream = new Blob([compressed]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Variable-length numbers (seven bits a byte, the lowest first), read in turn.
  class Numbers {
    constructor(bytes) {
      this.bytes = bytes;
      this.at = 0;
    }
    next() {
      const bytes = this.bytes;
      let byte = bytes[this.at++];
      let value = byte & 127;
      let scale = 128;
      while (byte >= 128) {
        byte = bytes[this.at++];
        value += (byte & 127) * scale;
        scale *= 128;
      }
      return value;
    }
  }

  function unzigzag(value) {
    return value % 2 === 0 ? value / 2 : -(value + 1) / 2;
  }

  // An array for `rows` numbers up to `largest`, in as few bytes as they need.
  function numberArray(rows, largest) {
    if (largest < 0x100) return new Uint8Array(rows);
    if (largest < 0x10000) return new Uint16Array(rows);
    return largest < 0x100000000 ? new Uint32Array(rows) : new Float64Array(rows);
  }

  // A column of numbers: each value plus one, 0 for none.
  function numberColumn(bytes, rows, largest) {
    const codes = numberArray(rows, largest);
    const numbers = new Numbers(bytes);
    for (let row = 0; row < rows; row++) codes[row] = numbers.next();
    return {
      get: (row) => (codes[row] === 0 ? null : codes[row] - 1),
      key: (row) => codes[row],
    };
  }

  // A column of differences from the value before; NaN for none.
  function deltaColumn(bytes, rows) {
    const values = new Float64Array(rows);
    const numbers = new Numbers(bytes);
    let last = 0;
    for (let row = 0; row < rows; row++) {
      const code = numbers.next();
      if (code === 0) {
        values[row] = NaN;
      } else {
        last += unzigzag(code - 1);
        values[row] = last;
      }
    }
    return {
      get: (row) => (Number.isNaN(values[row]) ? null : values[row]),
      key: (row) => (Number.isNaN(values[row]) ? -Infinity : values[row]),
    };
  }

  // A column of texts: a code for each session and the texts in lines,
  // kept as one text and sliced when a row is shown.
  function textColumn(codeBytes, lineBytes, rows) {
    const places = new Uint32Array(rows);  // the line of each row's text
    const named = [];
    const numbers = new Numbers(codeBytes);
    let lines = 0;
    for (let row = 0; row < rows; row++) {
      const code = numbers.next();
      if (code === 0) {
        places[row] = NONE;
      } else if (code === 1) {
        places[row] = lines++;
      } else if (code === 2) {
        named.push(lines);
        places[row] = lines++;
      } else {
        places[row] = named[code - 3];
      }
    }
    const text = new TextDecoder().decode(lineBytes);
    const starts = new Uint32Array(lines + 1);
    for (let line = 0, at = 0; line < lines; line++) {
      starts[line] = at;
      at = text.indexOf("\n", at) + 1;
      starts[line + 1] = at;
    }
    const lineText = (line) => text.slice(starts[line], starts[line + 1] - 1);
    let lowerText = null;  // ASCII, so that lower case keeps each line where it was
    let ranks = null;  // each line's place in the order of the texts, made for sorting
    return {
      places: places,
      get: (row) => (places[row] === NONE ? null : lineText(places[row])),
      key: (row) => {
        if (ranks === null) {
          const texts = Array.from({ length: lines }, (_, line) => lineText(line));
          const order = texts.map((_, line) => line).sort((a, b) => (texts[a] < texts[b] ? -1 : texts[a] > texts[b] ? 1 : 0));
          ranks = new Float64Array(lines);
          order.forEach((line, rank) => { ranks[line] = rank; });
        }
        return places[row] === NONE ? -1 : ranks[places[row]];
      },
      // Marks the lines that hold `query`, in lower case and without a line feed.
      find: (query) => {
        if (lowerText === null) lowerText = text.toLowerCase();
        const found = new Uint8Array(lines);
        let line = 0;
        for (let at = lowerText.indexOf(query); at >= 0 && line < lines; at = lowerText.indexOf(query, starts[line])) {
          while (starts[line + 1] <= at) line++;
          found[line] = 1;
          line++;
        }
        return found;
      },
    };
  }

  // Whether the decimal digits of `number`, a whole number, hold `digits`
  // in a row: with some of its last digits dropped, its next
  // digits.length digits, if it has that many left, have their value.
  function digitsHold(number, digits) {
    if (number === 0) return digits === "0";
    const value = Number(digits);
    const power = 10 ** digits.length;
    const least = power / 10;
    for (let rest = number; rest >= least; rest = Math.floor(rest / 10)) {
      if (rest % power === value) return true;
    }
    return false;
  }

  async function readColumn(description, rows) {
    if (description.coding === "ladder") return ladderColumn(description);
    const codes = await inflate(description.at);
    if (description.coding === "number") return numberColumn(codes, rows, description.largest);
    if (description.coding === "delta") return deltaColumn(codes, rows);
    return textColumn(codes, await inflate(description.lines), rows);
  }

  // Each field's column under its name; FIELDS gives each name its key in
  // COLUMNS, or the key and the place in that key's array.
  async function readColumns() {
    const rows = COLUMNS.sessions;
    const byKey = {};
    const reads = [];
    for (const [key, description] of Object.entries(COLUMNS.columns)) {
      if (Array.isArray(description)) {
        byKey[key] = [];
        description.forEach((part, index) => reads.push(readColumn(part, rows).then((column) => { byKey[key][index] = column; })));
      } else {
        reads.push(readColumn(description, rows).then((column) => { byKey[key] = column; }));
      }
    }
    await Promise.all(reads);
    const columns = {};
    for (const [name, place] of Object.entries(FIELDS)) {
      columns[name] = Array.isArray(place) ? byKey[place[0]][place[1]] : byKey[place];
    }
    return columns;
  }

  // The transactions of a session, from its block: the number of each
  // session's transactions, then for each of LADDER_FIELDS its value in
  // every transaction of the block, each as it is, or the difference from
  // another value of the transaction ("from"), or from its own in the
  // transaction before in the session ("previous"; for a session's first,
  // in the first transaction of the session before).
  function ladderColumn(description) {
    const blocks = new Map();  // the blocks read, the latest last
    const fromPlace = LADDER_FIELDS.map((field) =>
      field.from === undefined || field.from === "previous" ? -1 : LADDER_FIELDS.findIndex((other) => other.name === field.from));
    async function block(index) {
      if (blocks.has(index)) return blocks.get(index);
      const numbers = new Numbers(await inflate(description.blocks[index]));
      const start = index * description.rows_per_block;
      const end = Math.min(COLUMNS.sessions, start + description.rows_per_block);
      const counts = [];
      let total = 0;
      for (let row = start; row < end; row++) {
        counts.push(numbers.next());
        total += counts[counts.length - 1];
      }
      const values = LADDER_FIELDS.map(() => new Array(total));
      LADDER_FIELDS.forEach((field, place) => {
        const column = values[place];
        let firstOfLast = 0;
        let next = 0;
        for (const count of counts) {
          let previous = firstOfLast;
          for (let transaction = 0; transaction < count; transaction++, next++) {
            const code = numbers.next();
            if (code === 0) {
              column[next] = null;
            } else if (field.from === undefined) {
              column[next] = code - 1;
            } else {
              const base = fromPlace[place] < 0 ? previous : values[fromPlace[place]][next];
              column[next] = base + unzigzag(code - 1);
              if (fromPlace[place] < 0) {
                previous = column[next];
                if (transaction === 0) firstOfLast = column[next];
              }
            }
          }
        }
      });
      const sessions = [];
      let next = 0;
      for (const count of counts) {
        const transactions = [];
        for (let transaction = 0; transaction < count; transaction++, next++) {
          transactions.push(Object.fromEntries(LADDER_FIELDS.map((field, place) => [field.name, values[place][next]])));
        }
        sessions.push(transactions);
      }
      blocks.set(index, sessions);
      if (blocks.size > LADDER_BLOCKS_KEPT) blocks.delete(blocks.keys().next().value);
      return sessions;
    }
    return {
      transactions: async (row) => (await block(Math.floor(row / description.rows_per_block)))[row % description.rows_per_block],
    };
  }

  // --- What the page was made from ---------------------------------------

  function shellWord(word) {
    return /^[A-Za-z0-9_@%+=:,./-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  function showContext() {
    const made = new Date(CONTEXT.made_s * 1000).toISOString().replace(".000Z", "Z");
    const source = CONTEXT.captures.length > 0 ? CONTEXT.captures.join(", ") : "the live capture on " + CONTEXT.interface;
    document.getElementById("made").textContent = "Made by qvo-analyze " + CONTEXT.version + " at " + made + " from " + source;
    document.getElementById("command").textContent = ["qvo-analyze"].concat(CONTEXT.arguments).map(shellWord).join(" ");
  }

  // --- Summary and charts ------------------------------------------------

  // The labels of the response-time bins: below the first edge, from one
  // edge to the next, and from the last on; in seconds from 100 ms on.
  function binLabels(edges) {
    const unit = (micros) => (micros >= 100000 ? { size: 1e6, name: " s" } : { size: 1000, name: " ms" });
    const first = unit(edges[0]);
    const last = unit(edges[edges.length - 1]);
    const labels = ["< " + edges[0] / first.size + first.name];
    for (let index = 0; index + 1 < edges.length; index++) {
      const { size, name } = unit(edges[index]);
      labels.push(edges[index] / size + "-" + edges[index + 1] / size + name);
    }
    labels.push(">= " + edges[edges.length - 1] / last.size + last.name);
    return labels;
  }

  function showSummary() {
    const totals = document.querySelector("#totals tbody");
    for (const [label, count] of SUMMARY.totals) {
      const row = element("tr");
      row.append(element("td", count), element("td", label));
      totals.append(row);
    }
    if (SUMMARY.first_ms !== null) {
      document.getElementById("capture-span").textContent = "From " + isoTime(SUMMARY.first_ms * 1000) + " to " +
        isoTime(SUMMARY.last_ms * 1000) + ", " + SUMMARY.sessions + " sessions.";
    }
    if (typeof Chart === "undefined") return;
    Chart.defaults.animation = false;
    const bar = (id, title, labels, data, logarithmic) => new Chart(document.getElementById(id), {
      type: "bar",
      data: { labels: labels, datasets: [{ label: title, data: data, backgroundColor: "#4a7bd0" }] },
      options: {
        maintainAspectRatio: false,
        plugins: { title: { display: true, text: title }, legend: { display: false } },
        // A count of one still stands above the axis of a logarithmic scale,
        // whose marks are the powers of ten.
        scales: logarithmic ? { y: { type: "logarithmic", min: 0.5,
          ticks: { callback: (value) => (Number.isInteger(Math.log10(value)) ? value : "") } } } : {},
      },
    });
    bar("chart-states", "Sessions by final state", SUMMARY.states.map((s) => s[0]), SUMMARY.states.map((s) => s[1]));
    bar("chart-codes", "Reply codes", SUMMARY.codes.map((c) => c[0]), SUMMARY.codes.map((c) => c[1]));
    const histogram = SUMMARY.response_histogram;
    bar("chart-response", "Response times (answers, logarithmic count)", binLabels(histogram.edges_us), histogram.counts, true);
    const series = SUMMARY.over_time;
    new Chart(document.getElementById("chart-time"), {
      type: "line",
      data: {
        labels: series.sessions.map((_, i) => "+" + (i * series.width_s) + " s"),
        datasets: [
          { label: "sessions started", data: series.sessions, borderColor: "#4a7bd0" },
          { label: "requests", data: series.requests, borderColor: "#d07b4a" },
        ],
      },
      options: { maintainAspectRatio: false, plugins: { title: { display: true, text: "Sessions and requests over time" } } },
    });
  }

  // --- The sessions ------------------------------------------------------

  function startPage(columns) {
    const rows = COLUMNS.sessions;
    const field = (name, row) => columns[name].get(row);
    const stateOf = (row) => field("state", row) + (field("open", row) ? " (open)" : "");
    const keptText = (row) => {
      const omitted = field("transactions_omitted", row);
      return omitted ? field("transactions_kept", row) + " of " + (field("transactions_kept", row) + omitted) : "";
    };
    const durationKey = (row) => columns.last.key(row) - columns.first.key(row);

    // The table's columns: a heading, the cell of a row, how rows sort by
    // it, and whether its text wraps. The other fields are in the details.
    const TABLE = [
      { heading: "#", cell: (r) => field("number", r), key: columns.number.key },
      { heading: "proto", title: "protocol", cell: (r) => field("proto", r), key: columns.proto.key },
      { heading: "first", cell: (r) => isoTime(field("first", r)), key: columns.first.key },
      { heading: "duration s", cell: (r) => fixed((field("last", r) - field("first", r)) / 1e6, 3), key: durationKey },
      { heading: "PCF", cell: (r) => field("pcf", r), key: columns.pcf.key, wrap: true },
      { heading: "PDSN", cell: (r) => field("pdsn", r), key: columns.pdsn.key, wrap: true },
      { heading: "PSI", cell: (r) => field("psi", r) ?? "-", key: columns.psi.key },
      { heading: "subscriber", cell: (r) => field("subscriber", r), key: columns.subscriber.key, wrap: true },
      { heading: "state", cell: stateOf, key: columns.state.key, state: true },
      { heading: "req", title: "Requests (copies not counted)", cell: (r) => field("requests", r),
        key: columns.requests.key },
      { heading: "rtx", title: "copies of Requests and Updates sent again", cell: (r) => field("retransmissions", r),
        key: columns.retransmissions.key },
      { heading: "unans", title: "Requests left unanswered", cell: (r) => field("unanswered", r),
        key: columns.unanswered.key },
      { heading: "replies", cell: (r) => field("codes", r), key: columns.codes.key, wrap: true },
      { heading: "median ms", title: "the median response time of the transactions kept",
        cell: (r) => millis(field("response_median", r)), key: columns.response_median.key },
      { heading: "kept", title: "the transactions a long session keeps, which its ladder draws", cell: keptText,
        key: columns.transactions_omitted.key },
    ];

    // The rows by session number, and the number's row.
    const byNumber = new Uint32Array(rows);
    const numbers = new Float64Array(rows);
    for (let row = 0; row < rows; row++) {
      byNumber[row] = row;
      numbers[row] = field("number", row);
    }
    byNumber.sort((a, b) => numbers[a] - numbers[b]);
    function rowOf(number) {
      let low = 0;
      let high = rows;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (numbers[byNumber[middle]] < number) low = middle + 1;
        else high = middle;
      }
      return low < rows && numbers[byNumber[low]] === number ? byNumber[low] : -1;
    }

    // The rows whose subscriber, PSI, PCF or PDSN, as the table shows them,
    // hold `query` (in lower case).
    const PSI_DIGITS = 10;
    function matching(query) {
      const marks = new Uint8Array(rows);
      if (query.includes("\n")) return marks;
      for (const name of ["subscriber", "pcf", "pdsn"]) {
        const found = columns[name].find(query);
        const places = columns[name].places;
        for (let row = 0; row < rows; row++) {
          if (places[row] !== NONE && found[places[row]]) marks[row] = 1;
        }
      }
      if (/^[0-9]+$/.test(query) && query.length <= PSI_DIGITS) {
        for (let row = 0; row < rows; row++) {
          const psi = field("psi", row);
          if (psi !== null && digitsHold(psi, query)) marks[row] = 1;
        }
      }
      return marks;
    }

    let sorted = byNumber;  // the rows in the order chosen
    let shown = byNumber;   // those the search found
    let page = 0;
    let sortColumn = 0;
    let sortDirection = 1;
    let openRow = -1;

    function sortRows() {
      if (sortColumn === 0) {
        sorted = sortDirection > 0 ? byNumber : byNumber.slice().reverse();
        return;
      }
      const key = TABLE[sortColumn].key;
      const keys = new Float64Array(rows);
      for (let row = 0; row < rows; row++) keys[row] = key(row);
      sorted = byNumber.slice().sort((a, b) => (keys[a] - keys[b] || numbers[a] - numbers[b]) * sortDirection);
    }

    function applyView() {
      const query = document.getElementById("search").value.trim().toLowerCase();
      if (query === "") {
        shown = sorted;
      } else {
        const marks = matching(query);
        let count = 0;
        for (let index = 0; index < rows; index++) count += marks[sorted[index]];
        shown = new Uint32Array(count);
        for (let index = 0, next = 0; index < rows; index++) {
          if (marks[sorted[index]]) shown[next++] = sorted[index];
        }
      }
      document.getElementById("matches").textContent = shown.length + " of " + rows + " sessions";
      page = 0;
      showPage();
    }

    function pageCount() {
      return Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
    }

    function showPage() {
      const body = document.querySelector("#sessions tbody");
      body.replaceChildren();
      for (const row of shown.subarray(page * PAGE_SIZE, (page + 1) * PAGE_SIZE)) {
        const line = element("tr");
        line.dataset.session = field("number", row);
        if (row === openRow) line.className = "selected";
        for (const column of TABLE) {
          const className = column.state ? "state-" + field("state", row).split(" ")[0] : column.wrap ? "wrap" : "";
          line.append(element("td", column.cell(row), className));
        }
        line.addEventListener("click", () => choose(row));
        body.append(line);
      }
      document.getElementById("page").textContent = "page " + (page + 1) + " of " + pageCount();
    }

    function setupTable() {
      const headings = document.querySelector("#sessions thead tr");
      TABLE.forEach((column, index) => {
        const heading = element("th", column.heading, index === 0 ? "sorted-up" : "");
        if (column.title) heading.title = column.title;
        heading.addEventListener("click", () => {
          sortDirection = index === sortColumn ? -sortDirection : 1;
          sortColumn = index;
          for (const other of headings.children) other.className = "";
          heading.className = sortDirection > 0 ? "sorted-up" : "sorted-down";
          sortRows();
          applyView();
        });
        headings.append(heading);
      });
      document.getElementById("search").addEventListener("input", applyView);
      const go = (to) => { page = Math.min(Math.max(0, to), pageCount() - 1); showPage(); };
      document.getElementById("first").addEventListener("click", () => go(0));
      document.getElementById("previous").addEventListener("click", () => go(page - 1));
      document.getElementById("next").addEventListener("click", () => go(page + 1));
      document.getElementById("last").addEventListener("click", () => go(pageCount() - 1));
      applyView();
    }

    // --- Details and ladder ----------------------------------------------

    function showDetails(row) {
      const mobileIp = field("proto", row) !== "A11";
      const range = (names) => names.map((name) => millis(field(name, row))).join(" / ");
      const omitted = field("transactions_omitted", row);
      const entries = [
        ["session", field("number", row) + (mobileIp ? " (Mobile IP binding)" : " (A11 session)")],
        ["state", stateOf(row)],
        ["first, last", isoTime(field("first", row)) + " to " + isoTime(field("last", row))],
        [mobileIp ? "mobile node or foreign agent, home agent" : "PCF, PDSN", field("pcf", row) + ", " + field("pdsn", row)],
        ["PSI", field("psi", row) ?? "-"],
        ["subscriber", field("subscriber", row)],
        ["requests, retransmissions, unanswered", [field("requests", row), field("retransmissions", row), field("unanswered", row)].join(", ")],
        ["duplicated frames", field("duplicates", row)],
        ["replies by code", field("codes", row) || "-"],
        ["updates, acknowledges", field("updates", row) + ", " + field("acknowledges", row)],
        ["re-registrations", field("reregistrations", row)],
        ["response ms min / median / max", range(["response_min", "response_median", "response_max"])],
        ["link", field("link", row) || "-"],
        ["transactions", omitted ? field("transactions_kept", row) + " of " + (field("transactions_kept", row) + omitted) +
          " drawn" : String(field("transactions_kept", row))],
      ];
      const details = document.getElementById("details");
      details.replaceChildren();
      for (const [term, value] of entries) details.append(element("dt", term), element("dd", value));
    }

    // The messages of a session in time order: each a row of the ladder;
    // where transactions were left out, a row that says so.
    function ladderEvents(row, transactions) {
      const events = [];
      const mobileIp = field("proto", row) !== "A11";
      for (const t of transactions) {
        const registration = t.kind === KIND_REGISTRATION;
        const fromPcf = registration;
        events.push({ time: t.request_time, frame: t.request_frame, fromPcf: fromPcf, type: "request",
          label: (registration ? "Registration Request, lifetime " + t.lifetime : "Registration Update"), airlink: t.airlink });
        if (t.retransmissions > 0) {
          const copies = [t.first_copy_frame, t.last_copy_frame].filter((frame) => frame !== null);
          const frames = copies.map((frame) => "#" + frame);
          if (t.retransmissions > copies.length && frames.length > 0) frames.splice(frames.length - 1, 0, "\u2026");
          events.push({ time: t.last_copy_time, frame: copies.length > 0 ? copies[copies.length - 1] : null, fromPcf: fromPcf,
            type: "retransmission",
            label: "sent again " + (t.retransmissions === 1 ? "once" : t.retransmissions + " times") +
              (frames.length > 0 ? ": " + frames.join(", ") : ""), airlink: 0 });
        }
        if (t.answer_frame !== null) {
          const fromLastCopy = t.retransmissions > 0
            ? ", " + millis(t.answer_time - t.last_copy_time) + " ms from the last copy" : "";
          events.push({ time: t.answer_time, frame: t.answer_frame, fromPcf: !fromPcf,
            type: t.code === 0 || (mobileIp && t.code === 1) ? "answer" : "answer denied",
            label: (registration ? "Registration Reply, code " + t.code + ", lifetime " + t.granted
              : "Registration Acknowledge, status " + t.code) + ", " + millis(t.answer_time - t.request_time) + " ms" +
              fromLastCopy, airlink: 0 });
        } else if (t.timed_out) {
          events.push({ time: t.last_copy_time ?? t.request_time, frame: null, fromPcf: fromPcf, type: "unanswered",
            label: "no answer", airlink: 0 });
        }
      }
      const omitted = field("transactions_omitted", row);
      if (omitted) {
        const first = field("omitted_first", row);
        const since = (micros) => "+" + fixed((micros - field("first", row)) / 1e6, 6) + " s";
        events.push({ time: first, type: "gap",
          label: omitted + " transactions not drawn: #" + field("omitted_first_frame", row) + " to #" +
            field("omitted_last_frame", row) + ", " + since(first) + " to " + since(field("omitted_last", row)) });
      }
      // In time order; the rows of one time as they came.
      return events.map((event, index) => [event, index]).sort((a, b) => a[0].time - b[0].time || a[1] - b[1]).map((pair) => pair[0]);
    }

    function svgElement(tag, attributes, text) {
      const node = document.createElementNS(SVG, tag);
      for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
      if (text !== undefined) node.textContent = String(text);
      return node;
    }

    function drawLadder(row, transactions) {
      const events = ladderEvents(row, transactions);
      const left = 260;
      const right = 760;
      const top = 50;
      const step = 36;
      const height = top + step * events.length + 20;
      const svg = svgElement("svg", { width: right + 60, height: height, id: "ladder-svg", "data-session": field("number", row) });
      const defs = svgElement("defs", {});
      for (const [id, color] of [["head", "#333"], ["head-red", "#b00"]]) {
        const marker = svgElement("marker", { id: id, viewBox: "0 0 10 10", refX: 10, refY: 5, markerWidth: 8, markerHeight: 8, orient: "auto" });
        marker.append(svgElement("path", { d: "M0,0 L10,5 L0,10 z", fill: color }));
        defs.append(marker);
      }
      svg.append(defs);
      const laneNames = field("proto", row) === "A11" ? ["PCF " + field("pcf", row), "PDSN " + field("pdsn", row)]
        : ["MN/FA " + field("pcf", row), "HA " + field("pdsn", row)];
      [[left, laneNames[0]], [right, laneNames[1]]].forEach(([x, name]) => {
        svg.append(svgElement("text", { x: x, y: 20, "text-anchor": "middle", "font-weight": "bold", class: "lane" }, name));
        svg.append(svgElement("line", { x1: x, y1: 30, x2: x, y2: height - 10, stroke: "#999" }));
      });
      events.forEach((event, index) => {
        const y = top + step * index + 16;
        if (event.type === "gap") {
          const gap = svgElement("g", { class: "gap" });
          gap.append(svgElement("rect", { x: 0, y: y - 14, width: right + 60, height: 24, fill: "#f3f3f3" }));
          for (const x of [left, right]) {
            gap.append(svgElement("path", { d: "M" + (x - 8) + "," + (y + 2) + " l8,-6 l8,6", fill: "none", stroke: "#999" }));
          }
          gap.append(svgElement("text", { x: (left + right) / 2, y: y + 4, "text-anchor": "middle", class: "time" }, event.label));
          svg.append(gap);
          return;
        }
        const red = event.type === "answer denied" || event.type === "unanswered";
        svg.append(svgElement("text", { x: 10, y: y + 4, class: "time" },
          "+" + fixed((event.time - field("first", row)) / 1e6, 6) + " s" + (event.frame ? "  #" + event.frame : "")));
        if (event.type === "unanswered") {
          const x = event.fromPcf ? left + 40 : right - 40;
          svg.append(svgElement("text", { x: x, y: y + 4, fill: "#b00", class: "mark unanswered" }, "\u2715 " + event.label));
          return;
        }
        const from = event.fromPcf ? left : right;
        const to = event.fromPcf ? right : left;
        const line = svgElement("line", { x1: from, y1: y, x2: to, y2: y, stroke: red ? "#b00" : "#333", "stroke-width": 1.5,
          "marker-end": red ? "url(#head-red)" : "url(#head)", class: "arrow " + event.type });
        if (event.type === "retransmission") line.setAttribute("stroke-dasharray", "6 4");
        svg.append(line);
        svg.append(svgElement("text", { x: (left + right) / 2, y: y - 5, "text-anchor": "middle", fill: red ? "#b00" : "#222" }, event.label));
        const records = AIRLINK_NAMES.filter((_, bit) => (event.airlink & (1 << bit)) !== 0);
        if (records.length > 0) {
          svg.append(svgElement("circle", { cx: left, cy: y, r: 5, fill: "#2a8", class: "mark airlink" }));
          svg.append(svgElement("text", { x: left - 12, y: y + 16, "text-anchor": "end", fill: "#2a8" }, records.join(", ")));
        }
      });
      return svg;
    }

    let opening = 0;  // the latest session asked for: an earlier one read late is not drawn
    async function openSession(row) {
      const asked = ++opening;
      const transactions = await columns.transactions.transactions(row);
      if (asked !== opening) return;
      openRow = row;
      document.getElementById("ladder").replaceChildren(drawLadder(row, transactions));
      document.getElementById("ladder-heading").textContent = "Ladder of session " + field("number", row) + " (" +
        field("subscriber", row) + ")";
      document.getElementById("ladder-hint").textContent = stateOf(row) + (field("link", row) ? "; " + field("link", row) : "");
      showDetails(row);
      for (const line of document.querySelectorAll("#sessions tbody tr")) {
        line.classList.toggle("selected", Number(line.dataset.session) === field("number", row));
      }
      document.getElementById("ladder-heading").scrollIntoView({ block: "start" });
    }

    function closeSession() {
      ++opening;
      openRow = -1;
      document.getElementById("ladder").replaceChildren();
      document.getElementById("details").replaceChildren();
      document.getElementById("ladder-heading").textContent = "Ladder";
      document.getElementById("ladder-hint").textContent = "Click a session to draw its ladder.";
      for (const line of document.querySelectorAll("#sessions tbody tr.selected")) line.classList.remove("selected");
    }

    // The session the address names, opened; none named, none open.
    function followAddress() {
      const wanted = /^#session=(\d+)$/.exec(location.hash);
      const row = wanted ? rowOf(Number(wanted[1])) : -1;
      if (row < 0) {
        closeSession();
      } else {
        openSession(row);
      }
    }

    // A click names the session in the address, which a new entry of the
    // history keeps; going back and forward opens the session named.
    function choose(row) {
      const address = "#session=" + field("number", row);
      if (location.hash === address) {
        openSession(row);
      } else {
        location.hash = address;
      }
    }

    setupTable();
    window.addEventListener("hashchange", followAddress);
    if (location.hash) followAddress();
  }

  showContext();
  showSummary();
  readColumns().then((columns) => {
    startPage(columns);
    document.getElementById("status").remove();
    requestAnimationFrame(() => setTimeout(() => {
      performance.mark("first-screen");
      document.body.dataset.state = "ready";
    }));
  }, (error) => {
    document.getElementById("status").textContent = "The sessions could not be read: " + error;
    document.body.dataset.state = "failed";
  });
})();
