#!/usr/bin/env python3
"""Health-check latency while wrong staff logins flood the server.

usage: login_flood.py PORT [FLOODERS] [SECONDS]

Each flooder sends wrong passwords for the administrator back to back, every
attempt from a fresh forwarded address so the per-address throttle does not
step in: this measures the hashing pool's bound, not the throttle. Prints the
health check's median and 99th percentile alone and during the flood, and how
the flood's logins were answered.
"""
import http.client
import json
import statistics
import sys
import threading
import time
from collections import Counter

port = int(sys.argv[1])
flooders = int(sys.argv[2]) if len(sys.argv) > 2 else 16
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0


def health_latencies(duration):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    samples, statuses = [], Counter()
    until = time.monotonic() + duration
    while time.monotonic() < until:
        start = time.monotonic()
        conn.request("GET", "/api/health")
        response = conn.getresponse()
        response.read()
        samples.append((time.monotonic() - start) * 1000)
        statuses[response.status] += 1
        time.sleep(0.02)  # a poller, not a load generator
    conn.close()
    return samples, statuses


def report(name, samples, statuses):
    samples.sort()
    p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))]
    print(f"== health {name}: median {statistics.median(samples):.1f} ms, p99 {p99:.1f} ms, "
          f"{len(samples)} requests, statuses {dict(statuses)}")


# A correct login first turns the seeded administrator password into an
# Argon2id hash, as on any server in use.
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
conn.request("POST", "/api/auth/login", json.dumps({"username": "admin", "password": "guava738"}),
             {"Content-Type": "application/json"})
assert conn.getresponse().status == 200
conn.close()

samples, statuses = health_latencies(min(3.0, seconds))
report("alone", samples, statuses)

stop = threading.Event()
outcomes = Counter()
lock = threading.Lock()


def flood(number):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    body = json.dumps({"username": "admin", "password": "tebakan-salah"})
    attempt = 0
    while not stop.is_set():
        attempt += 1
        address = f"10.{number % 250}.{attempt // 250 % 250}.{attempt % 250 + 1}"
        conn.request("POST", "/api/auth/login", body,
                     {"Content-Type": "application/json", "X-Forwarded-For": address})
        response = conn.getresponse()
        response.read()
        with lock:
            outcomes[response.status] += 1
    conn.close()


threads = [threading.Thread(target=flood, args=(i,)) for i in range(flooders)]
for t in threads:
    t.start()
time.sleep(0.5)
samples, statuses = health_latencies(seconds)
stop.set()
for t in threads:
    t.join()
report(f"during {flooders} wrong staff logins at once", samples, statuses)
print(f"== flood logins answered: {dict(sorted(outcomes.items()))} in {seconds:.0f} s")
