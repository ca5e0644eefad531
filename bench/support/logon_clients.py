#!/usr/bin/env python3
"""Clients that log on afresh with every request, for bench/logon.sh.

    logon_clients.py URL QUERY CLIENTS FIRST LAST SECONDS

Each of CLIENTS threads keeps one keep-alive connection and sends requests
for URL?QUERY, each with the HTTP Basic credentials of another account of
logonFIRST ... logonLAST (see bench/support/BenchStore.cpp), so that no
request finds its logon in the server's cache; it stops after SECONDS or
when the accounts run out. Prints "logons N median-ms p90-ms errors E".
"""
import base64
import http.client
import sys
import threading
import time
import urllib.parse


def credentials(index):
    name = f"logon{index:06d}"
    password = f"Logon-password-{index}"
    return "Basic " + base64.b64encode(f"{name}:{password}".encode()).decode()


def main():
    url, query, clients, first, last, seconds = sys.argv[1:7]
    clients, first, last, seconds = int(clients), int(first), int(last), float(seconds)
    target = urllib.parse.urlparse(url)
    lock = threading.Lock()
    next_index = [first]
    latencies, errors = [], [0]
    deadline = time.monotonic() + seconds

    def take():
        with lock:
            if next_index[0] > last:
                return None
            next_index[0] += 1
            return next_index[0] - 1

    def client():
        connection = http.client.HTTPConnection(target.hostname, target.port, timeout=30)
        while time.monotonic() < deadline:
            index = take()
            if index is None:
                break
            start = time.monotonic()
            connection.request("GET", f"{target.path}?{query}",
                               headers={"Authorization": credentials(index)})
            response = connection.getresponse()
            response.read()
            elapsed = time.monotonic() - start
            with lock:
                if response.status == 200:
                    latencies.append(elapsed)
                else:
                    errors[0] += 1

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    latencies.sort()
    def at(fraction):
        return latencies[min(len(latencies) - 1, int(fraction * len(latencies)))] * 1000 if latencies else 0.0
    print(f"logons {len(latencies)} {at(0.5):.2f} {at(0.9):.2f} errors {errors[0]}")


if __name__ == "__main__":
    main()
