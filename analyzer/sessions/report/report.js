// The report's page: summary, charts, the session table (search, sort,
// pages) and the ladder of the session opened. Every text from the capture
// is set as text, never as markup.
"use strict";
(function () {
  const PAGE_SIZE = 50;
  const SVG = "http://www.w3.org/2000/svg";
  const KIND_REGISTRATION = 0;
  const AIRLINK_NAMES = ["setup", "active start", "active stop", "short data burst"];

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function isoTime(ms) {
    return new Date(Math.floor(ms)).toISOString();
  }

  function fixed(value, digits) {
    return value === null || value === undefined ? "-" : Number(value).toFixed(digits);
  }

  // --- Summary and charts ------------------------------------------------

  function showSummary() {
    const totals = document.querySelector("#totals tbody");
    for (const [label, count] of SUMMARY.totals) {
      const row = element("tr");
      row.append(element("td", count), element("td", label));
      totals.append(row);
    }
    if (SUMMARY.first_ms !== null) {
      document.getElementById("capture-span").textContent =
        "From " + isoTime(SUMMARY.first_ms) + " to " + isoTime(SUMMARY.last_ms) + ", " + SUMMARY.sessions + " sessions.";
    }
    if (typeof Chart === "undefined") return;
    Chart.defaults.animation = false;
    const bar = (id, title, labels, data) => new Chart(document.getElementById(id), {
      type: "bar",
      data: { labels: labels, datasets: [{ label: title, data: data, backgroundColor: "#4a7bd0" }] },
      options: { maintainAspectRatio: false, plugins: { title: { display: true, text: title }, legend: { display: false } } },
    });
    bar("chart-states", "Sessions by final state", SUMMARY.states.map((s) => s[0]), SUMMARY.states.map((s) => s[1]));
    bar("chart-codes", "Reply codes", SUMMARY.codes.map((c) => c[0]), SUMMARY.codes.map((c) => c[1]));
    const histogram = SUMMARY.response_histogram;
    bar("chart-response", "Response times (ms)",
      histogram.counts.map((_, i) => (i === histogram.counts.length - 1 ? ">= " : "") + fixed(i * histogram.width_ms, 1)),
      histogram.counts);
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

  // --- Session table -----------------------------------------------------

  // Each session with its fields under their names. The page holds them
  // under short keys; FIELDS gives each name its key, or the key and the
  // place in that key's array.
  const sessions = SESSIONS.map((row) => {
    const session = {};
    for (const [name, place] of Object.entries(FIELDS)) {
      session[name] = Array.isArray(place) ? row[place[0]][place[1]] : row[place];
    }
    return session;
  });
  let shown = sessions;
  let page = 0;
  let sortKey = "number";
  let sortDirection = 1;

  function sortValue(session, key) {
    if (key === "duration") return session.last - session.first;
    if (key === "response_median") return session.response_median === null ? -1 : session.response_median;
    return session[key];
  }

  function applyView() {
    const query = document.getElementById("search").value.trim().toLowerCase();
    shown = query === "" ? sessions.slice() : sessions.filter((s) =>
      [s.subscriber, String(s.psi), s.pcf, s.pdsn].some((field) => field.toLowerCase().includes(query)));
    shown.sort((a, b) => {
      const x = sortValue(a, sortKey);
      const y = sortValue(b, sortKey);
      return (x < y ? -1 : x > y ? 1 : a.number - b.number) * sortDirection;
    });
    document.getElementById("matches").textContent = shown.length + " of " + sessions.length + " sessions";
    page = 0;
    showPage();
  }

  function pageCount() {
    return Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  }

  function showPage() {
    const body = document.querySelector("#sessions tbody");
    body.replaceChildren();
    for (const session of shown.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE)) {
      const row = element("tr");
      row.dataset.session = session.number;
      const cells = [session.number, session.proto, isoTime(session.first), fixed((session.last - session.first) / 1000, 3),
        session.pcf, session.pdsn, session.psi === null ? "-" : session.psi, session.subscriber,
        session.state + (session.open ? " (open)" : ""), session.requests, session.retransmissions, session.unanswered,
        session.codes, fixed(session.response_median, 3), session.link];
      cells.forEach((value, index) => row.append(element("td", value, index === 8 ? "state-" + session.state.split(" ")[0] : "")));
      row.addEventListener("click", () => openSession(session));
      body.append(row);
    }
    document.getElementById("page").textContent = "page " + (page + 1) + " of " + pageCount();
  }

  function setupTable() {
    document.getElementById("search").addEventListener("input", applyView);
    for (const header of document.querySelectorAll("#sessions th")) {
      header.addEventListener("click", () => {
        const key = header.dataset.key;
        sortDirection = key === sortKey ? -sortDirection : 1;
        sortKey = key;
        for (const other of document.querySelectorAll("#sessions th")) other.className = "";
        header.className = sortDirection > 0 ? "sorted-up" : "sorted-down";
        applyView();
      });
    }
    const go = (to) => { page = Math.min(Math.max(0, to), pageCount() - 1); showPage(); };
    document.getElementById("first").addEventListener("click", () => go(0));
    document.getElementById("previous").addEventListener("click", () => go(page - 1));
    document.getElementById("next").addEventListener("click", () => go(page + 1));
    document.getElementById("last").addEventListener("click", () => go(pageCount() - 1));
    applyView();
  }

  // --- Ladder ------------------------------------------------------------

  // The messages of a session in time order: each a row of the ladder.
  function ladderEvents(session) {
    const events = [];
    for (const values of session.transactions) {
      // The transaction's values under their names, LADDER_FIELDS giving
      // the order of the page's arrays.
      const t = Object.fromEntries(LADDER_FIELDS.map((name, index) => [name, values[index]]));
      const registration = t.kind === KIND_REGISTRATION;
      const fromPcf = registration;
      events.push({ ms: t.request_ms, frame: t.request_frame, fromPcf: fromPcf, type: "request",
        label: (registration ? "Registration Request, lifetime " + t.lifetime : "Registration Update"), airlink: t.airlink });
      if (t.retransmissions > 0) {
        events.push({ ms: t.last_copy_ms, frame: null, fromPcf: fromPcf, type: "retransmission",
          label: "sent again (" + t.retransmissions + (t.retransmissions === 1 ? " retransmission)" : " retransmissions)"), airlink: 0 });
      }
      if (t.answer_frame !== 0) {
        events.push({ ms: t.answer_ms, frame: t.answer_frame, fromPcf: !fromPcf,
          type: t.code === 0 || (session.proto !== "A11" && t.code === 1) ? "answer" : "answer denied",
          label: (registration ? "Registration Reply, code " + t.code + ", lifetime " + t.granted : "Registration Acknowledge, status " + t.code) +
            ", " + fixed(t.answer_ms - t.request_ms, 3) + " ms", airlink: 0 });
      } else if (t.timed_out) {
        events.push({ ms: t.last_copy_ms, frame: null, fromPcf: fromPcf, type: "unanswered", label: "no answer", airlink: 0 });
      }
    }
    events.sort((a, b) => a.ms - b.ms);
    return events;
  }

  function svgElement(tag, attributes, text) {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  function drawLadder(session) {
    const events = ladderEvents(session);
    const left = 260;
    const right = 760;
    const top = 50;
    const step = 36;
    const height = top + step * events.length + 20;
    const svg = svgElement("svg", { width: right + 60, height: height, id: "ladder-svg", "data-session": session.number });
    const defs = svgElement("defs", {});
    for (const [id, color] of [["head", "#333"], ["head-red", "#b00"]]) {
      const marker = svgElement("marker", { id: id, viewBox: "0 0 10 10", refX: 10, refY: 5, markerWidth: 8, markerHeight: 8, orient: "auto" });
      marker.append(svgElement("path", { d: "M0,0 L10,5 L0,10 z", fill: color }));
      defs.append(marker);
    }
    svg.append(defs);
    const laneNames = session.proto === "A11" ? ["PCF " + session.pcf, "PDSN " + session.pdsn] : ["MN/FA " + session.pcf, "HA " + session.pdsn];
    [[left, laneNames[0]], [right, laneNames[1]]].forEach(([x, name]) => {
      svg.append(svgElement("text", { x: x, y: 20, "text-anchor": "middle", "font-weight": "bold", class: "lane" }, name));
      svg.append(svgElement("line", { x1: x, y1: 30, x2: x, y2: height - 10, stroke: "#999" }));
    });
    events.forEach((event, index) => {
      const y = top + step * index + 16;
      const red = event.type === "answer denied" || event.type === "unanswered";
      svg.append(svgElement("text", { x: 10, y: y + 4, class: "time" },
        "+" + fixed((event.ms - session.first) / 1000, 6) + " s" + (event.frame ? "  #" + event.frame : "")));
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

  function openSession(session) {
    const ladder = document.getElementById("ladder");
    ladder.replaceChildren(drawLadder(session));
    document.getElementById("ladder-heading").textContent = "Ladder of session " + session.number + " (" + session.subscriber + ")";
    document.getElementById("ladder-hint").textContent = session.state + (session.open ? " (open at the end)" : "") +
      (session.link ? "; " + session.link : "");
    for (const row of document.querySelectorAll("#sessions tbody tr")) {
      row.classList.toggle("selected", Number(row.dataset.session) === session.number);
    }
    history.replaceState(null, "", "#session=" + session.number);
  }

  showSummary();
  setupTable();
  const wanted = /^#session=(\d+)$/.exec(location.hash);
  if (wanted) {
    const session = sessions.find((s) => s.number === Number(wanted[1]));
    if (session) openSession(session);
  }
})();
