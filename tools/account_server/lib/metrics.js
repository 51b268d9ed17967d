'use strict';
// Counters and gauges of one instance, in the Prometheus text format (version 0.0.4) for GET /metrics. An instance of
// several worker processes adds up the workers' snapshots (lib/workers.js).

const BUCKETS_S = [0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10];

function labelText(labels) {
  const keys = Object.keys(labels || {});
  if (keys.length === 0) return '';
  return `{${keys.map((k) => `${k}="${String(labels[k]).replace(/["\\\n]/g, '_')}"`).join(',')}}`;
}

class Metrics {
  constructor() {
    this.counters = new Map(); // name -> Map(label text -> value)
    this.help = new Map();
    this.durations = new Map(); // route -> { buckets, sum, count }
    this.gauges = new Map(); // name -> () => value
  }

  describe(name, help) {
    this.help.set(name, help);
  }

  count(name, labels, by = 1) {
    let series = this.counters.get(name);
    if (!series) this.counters.set(name, (series = new Map()));
    const key = labelText(labels);
    series.set(key, (series.get(key) || 0) + by);
  }

  gauge(name, help, read) {
    this.help.set(name, help);
    this.gauges.set(name, read);
  }

  observeRequest(route, seconds) {
    let h = this.durations.get(route);
    if (!h) this.durations.set(route, (h = { buckets: new Array(BUCKETS_S.length).fill(0), sum: 0, count: 0 }));
    for (let i = 0; i < BUCKETS_S.length; i++) if (seconds <= BUCKETS_S[i]) h.buckets[i] += 1;
    h.sum += seconds;
    h.count += 1;
  }

  // What this process counted, as plain data another process can add up.
  snapshot() {
    return {
      counters: [...this.counters].map(([name, series]) => [name, [...series]]),
      gauges: [...this.gauges].map(([name, read]) => [name, read()]),
      durations: [...this.durations],
    };
  }

  // The sum of the workers' snapshots, with the help texts of `local` and the primary's own figures.
  static merged(local, snapshots, { workers, restarts }) {
    const sum = new Metrics();
    sum.help = new Map(local.help);
    const gauges = new Map();
    for (const snap of snapshots) {
      for (const [name, series] of snap.counters) {
        for (const [labels, value] of series) {
          let into = sum.counters.get(name);
          if (!into) sum.counters.set(name, (into = new Map()));
          into.set(labels, (into.get(labels) || 0) + value);
        }
      }
      for (const [name, value] of snap.gauges) gauges.set(name, (gauges.get(name) || 0) + value);
      for (const [route, d] of snap.durations) {
        let h = sum.durations.get(route);
        if (!h) sum.durations.set(route, (h = { buckets: new Array(BUCKETS_S.length).fill(0), sum: 0, count: 0 }));
        d.buckets.forEach((n, i) => (h.buckets[i] += n));
        h.sum += d.sum;
        h.count += d.count;
      }
    }
    for (const [name, value] of gauges) sum.gauges.set(name, () => value);
    sum.gauge('quorvane_workers', 'Worker processes of this instance.', () => workers);
    sum.gauge('quorvane_workers_reporting', 'Worker processes whose figures are in this answer.', () => snapshots.length);
    sum.describe('quorvane_worker_restarts_total', 'Worker processes that died and were started again.');
    sum.count('quorvane_worker_restarts_total', undefined, restarts);
    return sum;
  }

  text() {
    const lines = [];
    for (const [name, series] of this.counters) {
      if (this.help.has(name)) lines.push(`# HELP ${name} ${this.help.get(name)}`);
      lines.push(`# TYPE ${name} counter`);
      for (const [labels, value] of series) lines.push(`${name}${labels} ${value}`);
    }
    for (const [name, read] of this.gauges) {
      lines.push(`# HELP ${name} ${this.help.get(name)}`);
      lines.push(`# TYPE ${name} gauge`);
      lines.push(`${name} ${read()}`);
    }
    const h = 'quorvane_request_duration_seconds';
    lines.push(`# HELP ${h} Time from a request's arrival to the end of its reply, by route.`);
    lines.push(`# TYPE ${h} histogram`);
    for (const [route, d] of this.durations) {
      BUCKETS_S.forEach((le, i) => lines.push(`${h}_bucket${labelText({ route, le })} ${d.buckets[i]}`));
      lines.push(`${h}_bucket${labelText({ route, le: '+Inf' })} ${d.count}`);
      lines.push(`${h}_sum${labelText({ route })} ${d.sum}`);
      lines.push(`${h}_count${labelText({ route })} ${d.count}`);
    }
    return `${lines.join('\n')}\n`;
  }
}

module.exports = { Metrics };
